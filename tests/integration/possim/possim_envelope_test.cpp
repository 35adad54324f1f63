// possim refuses what a strict POS server refuses, answers the device operations, and
// keeps what it received for client tests.
#include <sys/wait.h>

#include <cstdlib>

#include "possim_fixture.h"

namespace possim_test {
namespace {

class EnvelopeTest : public PossimTest {};

// Looks only at the success member, not the HTTP status.
bool IsCarried(const Reply& reply) {
  return reply.json.is_object() && reply.json.value("success", false);
}

// The operation is a path below /vantry/, and the body is raw text so that malformed bytes can be
// sent.
struct RefusalCase {
  const char* name;
  std::string operation;
  std::string body;
  std::string content_type;
  std::string msg;
};

// Refusals still answer HTTP 200 with success false. After all cases, table 1001 is still status
// "0" and there are still four orders, so none of the malformed KT calls opened it. The order of
// the messages shows what is checked when: the envelope first, then the header and token, then the
// members, their kinds, group and shop, and the operation type.
TEST_F(EnvelopeTest, RefusesMalformedRequestsAndChangesNothing) {
  std::string token = StaffToken();
  Json kt = KtBody(token, "1001", "4", Json::array());
  // Both lambdas take the body by value, so kt stays untouched for the next case.
  auto without = [](Json body, const std::string& name) {
    body.erase(name);
    return body.dump();
  };
  auto with = [](Json body, const std::string& name, Json value) {
    body[name] = std::move(value);
    return body.dump();
  };
  Json header_number = kt;
  header_number["reqHeader"]["traceId"] = 7;
  Json unknown = kt;
  // A token of plausible form that was never issued, unlike no_token, which has none.
  unknown["reqHeader"]["accessToken"] = "0123456789abcdef0123456789abcdef";
  Json no_token = kt;
  no_token["reqHeader"].erase("accessToken");
  const std::string json_type = "application/json; charset=UTF-8";
  const RefusalCase cases[] = {
      {"invalid JSON", "table/tableOperate", R"({"reqHeader":{}, )", json_type,
       "请求报文不是有效的JSON"},
      {"GBK bytes", "table/tableOperate", "{\"remark\":\"\xbf\xbf\xb4\xb0\"}", json_type,
       "请求报文不是UTF-8编码"},
      {"array body", "table/tableOperate", "[]", json_type, "请求报文必须是JSON对象"},
      {"text body", "login", LoginBody("A001", kDigest123456).dump(), "text/plain",
       "Content-Type应为application/json"},
      {"no reqHeader", "table/tableOperate", without(kt, "reqHeader"), json_type,
       "缺少参数：reqHeader"},
      {"header kind", "table/tableOperate", header_number.dump(), json_type,
       "参数类型错误：reqHeader.traceId应为字符串"},
      {"no token", "table/tableOperate", no_token.dump(), json_type,
       "缺少参数：reqHeader.accessToken"},
      {"unknown token", "table/tableOperate", unknown.dump(), json_type,
       "访问令牌无效，请重新登录"},
      {"missing member", "table/tableOperate", without(kt, "person"), json_type,
       "缺少参数：person"},
      {"number as text", "table/tableOperate", with(kt, "channelCode", "6"), json_type,
       "参数类型错误：channelCode应为数字"},
      {"text as number", "table/tableOperate", with(kt, "person", 4), json_type,
       "参数类型错误：person应为字符串"},
      {"array element", "table/tableOperate", with(kt, "serviceEmps", Json::array({"10001"})),
       json_type, "参数类型错误：serviceEmps[0]应为对象"},
      {"foreign group", "table/tableOperate", with(kt, "groupId", "99999"), json_type,
       "集团编号不符：99999"},
      {"foreign shop", "table/tableOperate", with(kt, "orgId", ""), json_type, "门店编号不符："},
      {"unknown type", "table/tableOperate", with(kt, "operateType", "XT"), json_type,
       "不支持的操作类型：XT"},
      {"null number", "table/editAfterOpen",
       with(EditBody(token, "B0001", "1003", "2", ""), "openTableId", nullptr), json_type,
       "参数类型错误：openTableId应为数字"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Post sends the raw body with the case's content type, which PostJson would not allow.
    Reply reply = possim_->Post("/vantry/" + test.operation, test.body, test.content_type);
    EXPECT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.json.is_object()) << reply.body;
    EXPECT_EQ(reply.json["success"], false);
    EXPECT_EQ(reply.json["msg"], test.msg);
  }
  EXPECT_EQ(db_->Value("SELECT table_status FROM tbl_table_info WHERE table_code = '1001'"), "0");
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_master"), "4");
}

// The staff token belongs to account 10001 and expires in the future. Moving its expiry one second
// into the past turns the same call into an expiry refusal. The cashier token stored in the local
// cache is accepted as well.
TEST_F(EnvelopeTest, TokensExpireAndTheCashierTokenIsAccepted) {
  std::string token = StaffToken();
  EXPECT_EQ(db_->Value("SELECT account_id FROM possim_token WHERE token = '" + token +
                       "' AND expires_at > NOW()"),
            "10001");
  EXPECT_EQ(possim_->PostJson("print/billTicket", TicketBody(token, "ORD202612130001", 8001))
                .json["success"],
            true);

  db_->Exec("UPDATE possim_token SET expires_at = NOW() - INTERVAL 1 SECOND WHERE token = '" +
            token + "'");
  Reply expired = possim_->PostJson("print/billTicket", TicketBody(token, "ORD202612130001", 8001));
  EXPECT_EQ(expired.json["success"], false);
  EXPECT_EQ(expired.json["msg"], "访问令牌已过期，请重新登录");

  std::string cashier =
      db_->Value("SELECT local_field FROM tbl_local_cache WHERE local_key = 'accessToken'");
  ASSERT_FALSE(cashier.empty());
  EXPECT_EQ(possim_->PostJson("print/billTicket", TicketBody(cashier, "ORD202612130001", 8001))
                .json["success"],
            true);
  // Only the first call and the cashier's call recorded a ticket; the expired call left none.
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM possim_ticket"), "2");
}

TEST_F(EnvelopeTest, UnknownPathAnswers404) {
  Reply reply = possim_->PostJson("order/cancel", LoginBody("A001", kDigest123456));
  EXPECT_EQ(reply.status, 404);
  // The message names the full path, so the login body sent here doesn't matter.
  EXPECT_EQ(reply.json["msg"], "接口不存在：/vantry/order/cancel");
}

TEST_F(EnvelopeTest, RegisterRecordsTheDeviceAndTheShiftIsTheCurrentOne) {
  auto device = [](const std::string& name) {
    // The empty first argument builds the header without a token, as the device operations send
    // it.
    return Body("", {{"groupId", kGroupId},
                     {"identifyCode", "KELMAR-PC1"},
                     {"deviceName", name},
                     {"deviceType", "82"},
                     {"ipAddress", "192.168.1.20"},
                     {"clientType", "7"},
                     {"version", "1.0"}});
  };
  Reply registered = possim_->PostJson("device/register", device("收银台_Hand"));
  EXPECT_EQ(registered.json["success"], true) << registered.body;
  EXPECT_EQ(
      db_->Value("SELECT CONCAT(device_name, '/', device_type, '/', ip_address) FROM possim_device"
                 " WHERE identify_code = 'KELMAR-PC1'"),
      "收银台_Hand/82/192.168.1.20");

  Reply shift = possim_->PostJson("shiftDaily/queryDateAndShift", device("收银台hand"));
  ASSERT_EQ(shift.json["success"], true) << shift.body;
  auto current = db_->Query(
      "SELECT DATE_FORMAT(business_date, '%Y-%m-%d') AS d, shift_name AS s, "
      "TIME_FORMAT(shift_start_time, '%H:%i:%s')"
      " AS t FROM tbl_shift_daily WHERE is_current = 1");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(shift.json["data"]["businessDate"], current[0]["d"]);
  EXPECT_EQ(shift.json["data"]["shiftName"], current[0]["s"]);
  // shiftStartTime comes back as the business date, a space and the time, while businessDate holds
  // the date alone.
  EXPECT_EQ(shift.json["data"]["shiftStartTime"], current[0]["d"] + " " + current[0]["t"]);
  // The booking look-up of the gateway finds today's bookings with these values.
  EXPECT_EQ(
      db_->Value(
          "SELECT ext_order_no FROM tbl_book_order WHERE table_brand = '8803' AND order_status = 1"
          " AND work_date = '" +
          shift.json["data"]["businessDate"].get<std::string>() + "' AND classes = '" +
          shift.json["data"]["shiftName"].get<std::string>() + "'"),
      "BK0002");

  // Clears the flag on every row, so no current shift is left to report.
  db_->Exec("UPDATE tbl_shift_daily SET is_current = 0");
  Reply closed = possim_->PostJson("shiftDaily/queryDateAndShift", device("收银台hand"));
  EXPECT_EQ(closed.json["msg"], "当前没有营业班次，请先开班");
}

TEST_F(EnvelopeTest, KeepsTheReceivedBodiesAndPrintsALinePerRequest) {
  std::string body = LoginBody("A001", kDigest123456).dump();
  // Inserting whitespace after the opening brace checks that the body is stored byte for byte and
  // not re-serialised.
  body.insert(1, "\n  ");  // bytes as sent, whitespace included
  possim_->Post("/vantry/login", body);
  possim_->Post("/vantry/login", "{broken");
  possim_->PostJson("print/billTicket", TicketBody("none", "ORD202612130001", 8001));

  // The last request on a path is returned as its raw body, here the refused one.
  Reply last = possim_->Get("/possim/requests/last?path=login");
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.body, "{broken");
  // Requests are listed in the order they arrived, each with its outcome and content type. The
  // unfiltered count of 3 includes the billTicket refused for its token.
  Reply logins = possim_->Get("/possim/requests?path=login");
  ASSERT_EQ(logins.json["count"], 2);
  EXPECT_EQ(logins.json["requests"][0]["body"], body);
  EXPECT_EQ(logins.json["requests"][0]["outcome"], "ok");
  EXPECT_EQ(logins.json["requests"][0]["contentType"], "application/json; charset=UTF-8");
  EXPECT_EQ(logins.json["requests"][1]["outcome"], "refused");
  EXPECT_EQ(possim_->Get("/possim/requests").json["count"], 3);

  EXPECT_EQ(possim_->Delete("/possim/requests").status, 200);
  EXPECT_EQ(possim_->Get("/possim/requests").json["count"], 0);
  // Once the records are cleared, asking for the last one answers 404.
  EXPECT_EQ(possim_->Get("/possim/requests/last?path=login").status, 404);

  std::string output = possim_->Output();
  EXPECT_NE(output.find("POST /vantry/login ok 登录成功"), std::string::npos) << output;
  EXPECT_NE(output.find("POST /vantry/login refused 请求报文不是有效的JSON"), std::string::npos)
      << output;
  EXPECT_NE(output.find("POST /vantry/print/billTicket refused 访问令牌无效，请重新登录"),
            std::string::npos)
      << output;
  // The output lines read method, path, outcome and message, and must never contain the password
  // digest.
  EXPECT_EQ(output.find(kDigest123456), std::string::npos) << "a password digest was printed";
}

TEST_F(EnvelopeTest, ASecondServerOnTheSamePortDoesNotStart) {
  testing_support::ProgramFolder folder({"possim"});
  const char* db_port = std::getenv("KELMAR_DB_PORT");
  // The database port comes from the environment, falling back to 3308 when it isn't set.
  pid_t second = folder.Start("possim", {"--port", std::to_string(possim_->port()), "--db-port",
                                         db_port != nullptr ? db_port : "3308"});
  // If the second server hasn't exited normally within ten seconds, the assert fails. The first
  // server must still answer afterwards.
  int status = folder.WaitExit(second, 10000);
  ASSERT_TRUE(WIFEXITED(status)) << "a second server kept running on the port";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(IsCarried(possim_->PostJson("login", LoginBody("A001", kDigest123456))));
}

}  // namespace
}  // namespace possim_test
