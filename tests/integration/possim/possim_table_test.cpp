// Table operations change the POS tables the way the gateway reads them afterwards.
#include "possim_fixture.h"

namespace possim_test {
namespace {

// Each table test starts with a staff token, taken after the base fixture's SetUp.
class TableTest : public PossimTest {
 protected:
  void SetUp() override {
    PossimTest::SetUp();
    token_ = StaffToken();
  }
  // Gives an empty row when no table has the code, so indexing a field yields an empty value
  // instead of reading past the result.
  DbRow TableRow(const std::string& code) {
    auto rows = db_->Query(
        "SELECT table_id, table_status, order_key FROM tbl_table_info WHERE table_code = '" + code +
        "'");
    return rows.empty() ? DbRow{} : rows[0];
  }
  // Defaults to table/tableOperate; the editAfterOpen checks pass their operation explicitly.
  void ExpectRefused(const Json& body, const std::string& msg,
                     const std::string& operation = "table/tableOperate") {
    Reply reply = possim_->PostJson(operation, body);
    EXPECT_EQ(reply.json["success"], false) << reply.body;
    EXPECT_EQ(reply.json["msg"], msg);
  }
  std::string token_;
};

TEST_F(TableTest, KtOpensAFreeTableWithANewOrder) {
  Json waiter = Json::array({{{"accountId", "10002"}, {"accountName", "李四"}}});
  Reply reply = possim_->PostJson("table/tableOperate", KtBody(token_, "1001", "4", waiter));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  EXPECT_EQ(reply.json["data"]["tableName"], "大厅1号");
  std::string order_no = reply.json["data"]["orderNo"];

  DbRow table = TableRow("1001");
  // Opening sets status 1 and points order_key at the new order number from the reply.
  EXPECT_EQ(table["table_status"], "1");
  EXPECT_EQ(table["order_key"], order_no);
  // The gateway's look-up of the open order (GetOpenTable) joins these rows.
  auto sale = db_->Query(
      "SELECT s.bill_no, s.table_id, s.table_name, s.person, s.waiter_name, m.order_remark,"
      " m.order_status, m.order_total_amount FROM tbl_order_sale s JOIN tbl_order_master m"
      " ON m.order_no = s.order_no WHERE s.order_no = '" +
      order_no + "'");
  ASSERT_EQ(sale.size(), 1u);
  EXPECT_EQ(sale[0]["bill_no"], reply.json["data"]["billNo"]);
  // The demo seeds four orders, so the new bill takes the next number, B0005, and the one after it
  // gets B0006.
  EXPECT_EQ(sale[0]["bill_no"], "B0005");
  EXPECT_EQ(sale[0]["table_id"], "201");
  EXPECT_EQ(sale[0]["table_name"], "大厅1号");
  EXPECT_EQ(sale[0]["person"], "4");
  EXPECT_EQ(sale[0]["waiter_name"], "李四");
  // The remark comes from the request KtBody builds; the test passes none of its own.
  EXPECT_EQ(sale[0]["order_remark"], "靠窗");
  EXPECT_EQ(sale[0]["order_status"], "1");
  // A freshly opened order has no lines yet, so its total is 0.00.
  EXPECT_EQ(sale[0]["order_total_amount"], "0.00");

  // A second table gets the next numbers; no waiter and no guest count are allowed.
  Reply next = possim_->PostJson("table/tableOperate", KtBody(token_, "1002", "", Json::array()));
  ASSERT_EQ(next.json["success"], true) << next.body;
  EXPECT_EQ(next.json["data"]["billNo"], "B0006");
  EXPECT_NE(next.json["data"]["orderNo"], order_no);
}

TEST_F(TableTest, KtRefusesTablesThatCannotBeOpened) {
  Json unknown_waiter = Json::array({{{"accountId", "99"}, {"accountName", "无名"}}});
  // Table 1003 already holds ORD202612130001.
  ExpectRefused(KtBody(token_, "1003", "2", Json::array()), "桌台已开台：大厅3号");
  ExpectRefused(KtBody(token_, "9999", "2", Json::array()), "桌台不存在：9999");
  // An inactive table and a deleted one are both reported as not existing, the same as an unknown
  // code.
  ExpectRefused(KtBody(token_, "1011", "2", Json::array()), "桌台不存在：1011");  // not active
  ExpectRefused(KtBody(token_, "1012", "2", Json::array()), "桌台不存在：1012");  // deleted
  ExpectRefused(KtBody(token_, "", "2", Json::array()), "桌台编码不能为空");
  // 2005 exists but its state does not allow opening.
  ExpectRefused(KtBody(token_, "2005", "2", Json::array()), "桌台当前不可开台：二楼雅座5");
  // The guest count must be a plain number; "4人" is refused and echoed.
  ExpectRefused(KtBody(token_, "1001", "4人", Json::array()), "人数无效：4人");
  ExpectRefused(KtBody(token_, "1001", "4", unknown_waiter), "服务员不存在：99");
  // None of the refusals left table 1001 opened or added an order beyond the four seeded ones.
  EXPECT_EQ(TableRow("1001")["table_status"], "0");
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_master"), "4");
}

TEST_F(TableTest, HtMovesTheOpenOrderToAFreeTable) {
  Reply reply = possim_->PostJson("table/tableOperate", MoveBody(token_, "HT", "1003", "1004"));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  // The source table is freed with an empty order_key, and the target takes status 1 and the moved
  // order.
  DbRow from = TableRow("1003"), to = TableRow("1004");
  EXPECT_EQ(from["table_status"], "0");
  EXPECT_EQ(from["order_key"], "");
  EXPECT_EQ(to["table_status"], "1");
  EXPECT_EQ(to["order_key"], "ORD202612130001");
  // Both the sale row and the order master now point at table 204, 大厅4号.
  EXPECT_EQ(
      db_->Value(
          "SELECT CONCAT(s.table_id, s.table_name, m.table_id) FROM tbl_order_sale s JOIN"
          " tbl_order_master m ON m.order_no = s.order_no WHERE s.order_no = 'ORD202612130001'"),
      "204大厅4号204");

  // After the move, 1003 is free, so it can no longer be the source.
  ExpectRefused(MoveBody(token_, "HT", "1003", "1005"), "原桌台未开台：大厅3号");
  ExpectRefused(MoveBody(token_, "HT", "1006", "1004"), "目标桌台已占用：大厅4号");
  ExpectRefused(MoveBody(token_, "HT", "1006", "1006"), "原桌台与目标桌台相同：1006");
  ExpectRefused(MoveBody(token_, "HT", "1006", "2005"), "目标桌台当前不可用：二楼雅座5");
}

// BT folds table 1006's order ORD202612130002 into 1003's ORD202612130001 under bill B0001.
TEST_F(TableTest, BtJoinsTheFromTableIntoTheTargetOrder) {
  std::string target_lines =
      db_->Value("SELECT COUNT(*) FROM tbl_order_detail WHERE order_no = 'ORD202612130001'");
  std::string joined_lines =
      db_->Value("SELECT COUNT(*) FROM tbl_order_detail WHERE order_no = 'ORD202612130002'");
  Reply reply = possim_->PostJson("table/tableOperate", MoveBody(token_, "BT", "1006", "1003"));
  ASSERT_EQ(reply.json["success"], true) << reply.body;

  // Every line of both orders must end up on the target order and bill: the two counts taken
  // before the join, added.
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_detail WHERE order_no = 'ORD202612130001' "
                       "AND bill_no = 'B0001'"),
            std::to_string(std::stoi(target_lines) + std::stoi(joined_lines)));
  // The joined table stays occupied, with status 3, and now points at the target order.
  EXPECT_EQ(TableRow("1006")["order_key"], "ORD202612130001");
  EXPECT_EQ(TableRow("1006")["table_status"], "3");
  // The absorbed order is marked status 3 and its sale row is deleted, so only the target's sale
  // row remains.
  EXPECT_EQ(
      db_->Value("SELECT order_status FROM tbl_order_master WHERE order_no = 'ORD202612130002'"),
      "3");
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_sale WHERE order_no = 'ORD202612130002'"),
            "0");
  // The target's guest count reads 8 after the join.
  EXPECT_EQ(db_->Value("SELECT person FROM tbl_order_sale WHERE order_no = 'ORD202612130001'"),
            "8");
  // 38 + 22 + 3 × 2 + 4 × 10 of table 3, then 1.6 × 88 + 22 of table 6 (水煮牛肉 was returned).
  EXPECT_EQ(
      db_->Value(
          "SELECT order_total_amount FROM tbl_order_master WHERE order_no = 'ORD202612130001'"),
      "268.80");

  // Joining the same pair again is refused because they already share one bill.
  ExpectRefused(MoveBody(token_, "BT", "1006", "1003"), "两桌已是同一账单：大厅6号，大厅3号");
  // The target of a join must already be open.
  ExpectRefused(MoveBody(token_, "BT", "2002", "1001"), "目标桌台未开台：大厅1号");
}

TEST_F(TableTest, BktOpensTheBookedTableAndClosesTheBooking) {
  Reply reply = possim_->PostJson("table/tableOperate", BktBody(token_, "232", "8802", "BK0001"));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  EXPECT_EQ(reply.json["data"]["tableName"], "玫瑰厅");
  std::string order_no = reply.json["data"]["orderNo"];
  // The booked table 8802 now points at the new order, whose guest count 8 is taken from the
  // booking.
  EXPECT_EQ(TableRow("8802")["order_key"], order_no);
  EXPECT_EQ(db_->Value("SELECT person FROM tbl_order_sale WHERE order_no = '" + order_no + "'"),
            "8");
  // The used booking is closed with status 3. BK0005, booked for the same table, keeps status 1.
  EXPECT_EQ(db_->Value("SELECT order_status FROM tbl_book_order WHERE ext_order_no = 'BK0001'"),
            "3");
  EXPECT_EQ(db_->Value("SELECT order_status FROM tbl_book_order WHERE ext_order_no = 'BK0005'"),
            "1");

  // With no booking number given, the server looks for a booking of table 8803 and finds none.
  ExpectRefused(BktBody(token_, "233", "8803", ""), "没有找到该桌台的预订单");
  // Table id 232 does not match table code 8803.
  ExpectRefused(BktBody(token_, "232", "8803", "BK0002"), "桌台信息不符：tableId 232");
  ExpectRefused(BktBody(token_, "233", "8803", "BK0003"),
                "预订单不存在或已失效：BK0003");  // another table's
  ExpectRefused(BktBody(token_, "223", "2003", "BK0006"),
                "预订单不存在或已失效：BK0006");  // cancelled
  // BK0005 is still open, but its table 8802 was just opened by BK0001.
  ExpectRefused(BktBody(token_, "232", "8802", "BK0005"), "桌台已开台：玫瑰厅");
}

TEST_F(TableTest, EditAfterOpenChangesGuestsAndWaiter) {
  Reply reply =
      possim_->PostJson("table/editAfterOpen", EditBody(token_, "B0001", "1003", "6", "10002"));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  // Guests become 6 and waiter 10002 is stored by name as 李四.
  EXPECT_EQ(
      db_->Value("SELECT CONCAT(person, waiter_name) FROM tbl_order_sale WHERE bill_no = 'B0001'"),
      "6李四");
  // No waiter and no guest count leave both as they are.
  ASSERT_EQ(possim_->PostJson("table/editAfterOpen", EditBody(token_, "B0001", "1003", "", ""))
                .json["success"],
            true);
  EXPECT_EQ(
      db_->Value("SELECT CONCAT(person, waiter_name) FROM tbl_order_sale WHERE bill_no = 'B0001'"),
      "6李四");

  // B0001 is on table 1003, so naming table 1006 for it is refused.
  ExpectRefused(EditBody(token_, "B0001", "1006", "2", ""), "账单与桌台不符：B0001，1006",
                "table/editAfterOpen");
  ExpectRefused(EditBody(token_, "", "1003", "2", ""), "账单号不能为空", "table/editAfterOpen");
  ExpectRefused(EditBody(token_, "B0099", "1003", "2", ""), "账单不存在或已结账：B0099",
                "table/editAfterOpen");
}

}  // namespace
}  // namespace possim_test
