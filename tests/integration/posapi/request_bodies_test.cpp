// The exact bodies of the POS operations, built from the demo restaurant's database, with a
// transport that records what would be posted.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/posapi/order_line_operations.h"
#include "gateway/posapi/table_operations.h"
#include "gateway/posapi/ticket_operations.h"

namespace gateway {
namespace {

using exchange::G;

// Every operation that carries a token must begin its body with this exact header. ExpectBodies
// puts it in front of each case's body, so each case string starts at the first member after
// reqHeader. The comparison is byte-exact, so the identify code and address must match identity_
// and the trace id and version must come out the same on every post.
const char* const kHeader =
    R"({"reqHeader":{"identifyCode":"00:1A:2B:3C:4D:5E:HD","ipAddress":"192.168.1.20","traceId":"e2219ba1-461a-3069-391c-05c5496b0351","version":"V1.0.20250415","accessToken":"tok"},)";

// Wires the POS operations to the local database and replaces the network with a lambda that
// records every path and body and answers with answer_.
class RequestBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test when the database can't be reached, and prints the
    // connection's last error.
    ASSERT_TRUE(ConnectLocalDb(db_, config_)) << db_.last_error();
    identity_.identify_code = "00:1A:2B:3C:4D:5E:HD";
    identity_.ip_address = "192.168.1.20";
    identity_.device_name = "till1";
    // LoadPosInfo reads through db_, so it has to come after ConnectLocalDb.
    pos_info_ = LoadPosInfo(db_);
  }

  // The transport lambda captures this. Each post made through the returned context is therefore
  // appended to paths_ and bodies_, and it gets whatever answer_ holds at the moment of the post.
  // A test can change the answer between two calls without building a new context.
  PosContext Context() {
    return PosContext{config_,
                      identity_,
                      pos_info_,
                      day_,
                      log_,
                      db_,
                      [this](const std::string& path, const std::string& body) {
                        paths_.push_back(path);
                        bodies_.push_back(body);
                        return answer_;
                      }};
  }

  Config config_;
  Identity identity_;
  PosInfo pos_info_;
  BusinessDay day_;
  Logger log_{::testing::TempDir() + "/bodies-log", nullptr};
  Database db_;
  // The default answer is a success with a data object. Tests that need a failure or other data
  // assign answer_ before the call.
  std::string answer_ = R"({"success":true,"msg":"ok","data":{"tableName":"x"}})";
  std::vector<std::string> paths_;
  std::vector<std::string> bodies_;
  // The expected bodies show where these fields end up: "A001" as actionBy, "10001" as openEmpId,
  // the name as openEmpName, and "tok" as the header's accessToken.
  Operator op_{"tok", "A001", G("张三"), "10001"};

  // One operation call, the path and body (after the header) it must post last, and how
  // many posts it makes (BKT asks for the business day first).
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string path;
    std::string body;
    // Only the last post is compared, so in a two-post case the first post's path and body go
    // unchecked.
    size_t posts = 1;
  };
  // ASSERT_EQ inside this helper returns only from the helper, so a case with the wrong post count
  // stops the remaining cases. It also keeps paths_.back() and bodies_.back() from being read on
  // empty vectors.
  void ExpectBodies(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      // The recordings build up over the whole fixture, so they are cleared before each case to
      // check only that case's posts.
      bodies_.clear();
      paths_.clear();
      c.call();
      ASSERT_EQ(bodies_.size(), c.posts) << c.name;
      EXPECT_EQ(paths_.back(), c.path) << c.name;
      EXPECT_EQ(bodies_.back(), kHeader + c.body) << c.name;
    }
  }
};

// The cases show that waiter code "02" becomes one serviceEmps entry, while a blank code or "9999"
// gives an empty array. Quotes in the remark come out escaped. HT sends empty billNo and orderNo
// with currentTime "0". BKT sends orderTypeCode as the number 3 where KT sends the string "3".
TEST_F(RequestBodiesTest, TableOperations) {
  PosContext context = Context();
  ExpectBodies({
      {"KT with a waiter", [&] { TableOperateKT(context, op_, "", "02", "4", "1001"); },
       "table/tableOperate",
       R"("groupId":"88001","orgId":"880011","clientType":"22","actionBy":"A001","orderTypeCode":"3","orderTypeName":"堂食","channelCode":6,"channelName":"收银POS","operateType":"KT","tableCode":"1001","person":"4","remark":"","openEmpId":"10001","openEmpName":"张三","serviceEmps":[{"accountId":"10002","accountName":"李四"}]})"},
      {"KT with a blank waiter", [&] { TableOperateKT(context, op_, "", "", "4", "1001"); },
       "table/tableOperate",
       R"("groupId":"88001","orgId":"880011","clientType":"22","actionBy":"A001","orderTypeCode":"3","orderTypeName":"堂食","channelCode":6,"channelName":"收银POS","operateType":"KT","tableCode":"1001","person":"4","remark":"","openEmpId":"10001","openEmpName":"张三","serviceEmps":[]})"},
      {"KT with an unknown waiter",
       [&] { TableOperateKT(context, op_, G("不要辣\"微\""), "9999", "2", "1002"); },
       "table/tableOperate",
       R"("groupId":"88001","orgId":"880011","clientType":"22","actionBy":"A001","orderTypeCode":"3","orderTypeName":"堂食","channelCode":6,"channelName":"收银POS","operateType":"KT","tableCode":"1002","person":"2","remark":"不要辣\"微\"","openEmpId":"10001","openEmpName":"张三","serviceEmps":[]})"},
      {"HT", [&] { TableOperateMove(context, op_, "HT", "1002", "1001", "1002"); },
       "table/tableOperate",
       R"("billNo":"","orderNo":"","currentTime":"0","groupId":"88001","orgId":"880011","clientType":"22","actionBy":"A001","orderTypeCode":"3","orderTypeName":"堂食","channelCode":6,"channelName":"收银POS","operateType":"HT","fromTableCode":"1001","toTableCode":"1002","tableCode":"1002","openEmpId":"10001","openEmpName":"张三"})"},
      {"BKT without booking", [&] { TableOperateBKT(context, op_, "1001"); }, "table/tableOperate",
       R"("groupId":"88001","orgId":"880011","clientType":"22","actionBy":"A001","orderTypeCode":3,"operateType":"BKT","tableId":"201","tableCode":"1001","orderNo":"","openEmpId":"10001","openEmpName":"张三"})",
       2},
      {"editAfterOpen", [&] { EditAfterOpen(context, op_, "1003", "01", "6", "B0001"); },
       "table/editAfterOpen",
       R"("billNo":"B0001","groupId":"88001","orgId":"880011","clientType":"22","businessType":"3","currPerson":"6","actionBy":"A001","openTableId":10001,"openTableName":"张三","orderRemark":"","tableCode":"1003","waiterIds":"10001","waiterNames":"张三"})"},
      {"editAfterOpen without account id",
       [&] {
         // With an empty account id, code and name, openTableId becomes JSON null instead of a
         // number like 10001 in the case before. actionBy, waiterIds and waiterNames become empty
         // strings.
         EditAfterOpen(context, Operator{"tok", "", "", ""}, "1003", "", "6", "");
       },
       "table/editAfterOpen",
       R"("billNo":"","groupId":"88001","orgId":"880011","clientType":"22","businessType":"3","currPerson":"6","actionBy":"","openTableId":null,"openTableName":"","orderRemark":"","tableCode":"1003","waiterIds":"","waiterNames":""})"},
  });
}

// kPreBill maps to ticketType 8001 and kTableKeepingTicket to 8004, and only the latter adds
// reprint:true. The quantities 2, 0.5 and 1.234 are posted as JSON numbers. The detail-id text
// goes into the array unchanged: "" gives [] and "\"901\"" gives ["901"]. Some arguments appear in
// none of these bodies, such as table code "1003" and the account "10001" passed to RefundGoods.
TEST_F(RequestBodiesTest, TicketsAndOrderLines) {
  PosContext context = Context();
  ExpectBodies({
      {"pre-bill", [&] { BillTicket(context, kPreBill, "1003", "ORD1", "A001", "tok"); },
       "print/billTicket",
       R"("orderNo":"ORD1","groupId":"88001","orgId":"880011","clientType":"22","actionBy":"A001","ticketType":8001})"},
      {"table-keeping reprint",
       [&] { BillTicket(context, kTableKeepingTicket, "1003", "ORD1", "A001", "tok"); },
       "print/billTicket",
       R"("orderNo":"ORD1","groupId":"88001","orgId":"880011","clientType":"22","actionBy":"A001","ticketType":8004,"reprint":true})"},
      {"refund 2",
       [&] { RefundGoods(context, "1003", "B1", 2, G("上错菜"), "A001", "tok", "10001", "5001"); },
       "order/refundGoods",
       R"("billNo":"B1","skuId":"5001","groupId":"88001","orgId":"880011","refundNum":2,"refundReason":"上错菜","clientType":"22","refundGoodsType":1,"refundBy":"A001"})"},
      {"refund 0.5",
       [&] { RefundGoods(context, "1003", "B1", 0.5, "", "A001", "tok", "10001", "5001"); },
       "order/refundGoods",
       R"("billNo":"B1","skuId":"5001","groupId":"88001","orgId":"880011","refundNum":0.5,"refundReason":"","clientType":"22","refundGoodsType":1,"refundBy":"A001"})"},
      {"weight 1.234", [&] { ModifyGoodsQty(context, "1003", "B1", 1.234, "tok", "20001", "77"); },
       "order/modifyGoodsQty",
       R"("billNo":"B1","detailId":"77","groupId":"88001","orgId":"880011","goodsQty":1.234,"clientType":"22"})"},
      {"urge nothing", [&] { BatchUrge(context, "1003", "203", "", "A001", "tok", "ORD1"); },
       "order/batchUrge",
       R"("orderNo":"ORD1","groupId":"88001","orgId":"880011","detailIds":[],"clientType":"22","actionBy":"A001","tableId":"203"})"},
      {"serve one", [&] { BatchServe(context, "1003", "203", "\"901\"", "A001", "tok", "ORD1"); },
       "order/batchServe",
       R"("orderNo":"ORD1","groupId":"88001","orgId":"880011","detailIds":["901"],"clientType":"22","actionBy":"A001","tableId":"203"})"},
  });
}

TEST_F(RequestBodiesTest, DeviceOperationsCarryNoToken) {
  PosContext context = Context();
  // The answer is set before the call because the transport hands back answer_ during the post.
  answer_ =
      R"({"success":true,"msg":"","data":{"businessDate":"2026-12-13","shiftName":"晚市","shiftStartTime":"16:00:00"}})";
  // The stale value proves the query overwrites the day instead of keeping an earlier one.
  day_.business_date = "stale";
  QueryDateAndShift(context);
  // This header has no accessToken. The body's deviceName is the device name with "hand" appended,
  // and deviceType is "20".
  EXPECT_EQ(
      bodies_.back(),
      R"({"reqHeader":{"identifyCode":"00:1A:2B:3C:4D:5E:HD","ipAddress":"192.168.1.20","traceId":"e2219ba1-461a-3069-391c-05c5496b0351","version":"V1.0.20250415"},"groupId":"88001","identifyCode":"00:1A:2B:3C:4D:5E:HD","deviceName":"till1hand","deviceType":"20","ipAddress":"192.168.1.20","clientType":"22","version":"V1.0.20250415"})");
  EXPECT_EQ(day_.business_date, "2026-12-13");
  EXPECT_EQ(day_.shift_name, G("晚市"));
  EXPECT_EQ(day_.shift_start_time, "16:00:00");

  // Register gets the same success answer. The check is a substring check for the pair
  // "till1_Hand" and "82", which differs from the pair sent to the query.
  Register(context);
  EXPECT_EQ(paths_.back(), "device/register");
  EXPECT_NE(bodies_.back().find(R"("deviceName":"till1_Hand","deviceType":"82")"),
            std::string::npos);

  answer_ = R"({"success":false,"msg":"密码错误"})";
  // The expected body carries businessDate, shiftName and shiftStartTime taken from the day that
  // QueryDateAndShift filled above, so the order of these calls matters. The login name is sent as
  // both actionBy and loginName.
  LoginResult login = Login(context, "001", "SN0001", "zhangsan", "", /*store=*/false);
  // A success:false answer gives result code "0", and its msg becomes the message.
  EXPECT_EQ(login.result.code, "0");
  EXPECT_EQ(login.result.message, G("密码错误"));
  EXPECT_EQ(
      bodies_.back(),
      R"({"reqHeader":{"identifyCode":"00:1A:2B:3C:4D:5E:HD","ipAddress":"192.168.1.20","traceId":"e2219ba1-461a-3069-391c-05c5496b0351","version":"V1.0.20250415"},"groupId":"88001","orgId":"880011","clientType":"22","actionBy":"zhangsan","loginName":"zhangsan","loginPwd":"d41d8cd98f00b204e9800998ecf8427e","businessDate":"2026-12-13","shiftName":"晚市","shiftStartTime":"16:00:00"})");
}

// A success answer without a data member empties the day's fields, so the stale value is cleared
// and not kept.
TEST_F(RequestBodiesTest, QueryWithoutDataLeavesTheDayEmpty) {
  PosContext context = Context();
  answer_ = R"({"success":true,"msg":""})";
  day_.business_date = "stale";
  QueryDateAndShift(context);
  EXPECT_EQ(day_.business_date, "");
  EXPECT_EQ(day_.shift_name, "");
}

}  // namespace
}  // namespace gateway
