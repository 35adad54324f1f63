// Tickets and order-line operations act on the open orders of the demo.
#include "possim_fixture.h"

namespace possim_test {
namespace {

// Each test in this suite starts with a staff token, taken after the base fixture's SetUp has run.
class OrderTest : public PossimTest {
 protected:
  void SetUp() override {
    PossimTest::SetUp();
    token_ = StaffToken();
  }
  // Refusals are checked with EXPECT, so one wrong message does not stop the remaining checks of a
  // test.
  void ExpectRefused(const std::string& operation, const Json& body, const std::string& msg) {
    Reply reply = possim_->PostJson(operation, body);
    EXPECT_EQ(reply.json["success"], false) << reply.body;
    EXPECT_EQ(reply.json["msg"], msg);
  }
  // Returns the total as the database formats it, for example "91.00".
  std::string Total(const std::string& order) {
    return db_->Value("SELECT order_total_amount FROM tbl_order_master WHERE order_no = '" + order +
                      "'");
  }
  // MIN picks the lowest detail_id. After a partial refund splits a line, this is the row that
  // keeps the unreturned quantity.
  std::string DetailId(const std::string& order, const std::string& sku) {
    return db_->Value("SELECT MIN(detail_id) FROM tbl_order_detail WHERE order_no = '" + order +
                      "' AND sku_id = " + sku);
  }
  std::string token_;
};

// Types 8001, 8003 and 8004 are printed in this order. The rows read back by id must match names[]
// in the same order.
TEST_F(OrderTest, BillTicketRecordsEachTicket) {
  for (int type : {8001, 8003, 8004}) {
    Reply reply =
        possim_->PostJson("print/billTicket", TicketBody(token_, "ORD202612130001", type));
    EXPECT_EQ(reply.json["success"], true) << reply.body;
  }
  auto tickets = db_->Query(
      "SELECT ticket_type, ticket_name, reprint, table_code, bill_no, total_amount, line_count"
      " FROM possim_ticket ORDER BY id");
  ASSERT_EQ(tickets.size(), 3u);
  const char* names[] = {"预结单", "消费单", "留台单"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tickets[i]["ticket_name"], names[i]);
    // Only the third ticket, type 8004, is recorded as a reprint.
    EXPECT_EQ(tickets[i]["reprint"], i == 2 ? "1" : "0");
    EXPECT_EQ(tickets[i]["table_code"], "1003");
    EXPECT_EQ(tickets[i]["bill_no"], "B0001");
    // Order ORD202612130001 on table 1003 holds four lines worth 38 + 22 + 3 × 2 + 4 × 10 = 106.
    EXPECT_EQ(tickets[i]["total_amount"], "106.00");
    EXPECT_EQ(tickets[i]["line_count"], "4");
  }
  ExpectRefused("print/billTicket", TicketBody(token_, "", 8001), "订单号不能为空");
  ExpectRefused("print/billTicket", TicketBody(token_, "ORD209901010001", 8001),
                "订单不存在或已结账：ORD209901010001");
  // 8002 lies between the accepted types but is still refused.
  ExpectRefused("print/billTicket", TicketBody(token_, "ORD202612130001", 8002),
                "不支持的单据类型：8002");
  // Still three rows, so none of the three refused requests wrote a ticket.
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM possim_ticket"), "3");
}

TEST_F(OrderTest, RefundGoodsReturnsWholeAndPartLines) {
  // 生啤酒: 4 bottles on one line; 1.5 returned splits it.
  Reply part = possim_->PostJson("order/refundGoods", RefundBody(token_, "B0001", "100601", 1.5));
  ASSERT_EQ(part.json["success"], true) << part.body;
  auto beer = db_->Query(
      "SELECT goods_qty, is_refund_goods, refund_reason FROM tbl_order_detail"
      " WHERE order_no = 'ORD202612130001' AND sku_id = 100601 ORDER BY detail_id");
  ASSERT_EQ(beer.size(), 2u);
  // The kept 4 − 1.5 = 2.5 stays on the original row. The returned 1.5 becomes a new row with a
  // higher detail_id, flagged as refunded.
  EXPECT_EQ(beer[0]["goods_qty"], "2.500");
  EXPECT_EQ(beer[0]["is_refund_goods"], "0");
  EXPECT_EQ(beer[1]["goods_qty"], "1.500");
  EXPECT_EQ(beer[1]["is_refund_goods"], "1");
  EXPECT_EQ(beer[1]["refund_reason"], "上菜太慢 点错菜");
  // 1.5 bottles at 10 each come off: 106 − 15 = 91.
  EXPECT_EQ(Total("ORD202612130001"), "91.00");

  // 宫保鸡丁 is a single whole line, so it is flagged in place rather than split.
  ASSERT_EQ(possim_->PostJson("order/refundGoods", RefundBody(token_, "B0001", "100201", 1))
                .json["success"],
            true);
  EXPECT_EQ(db_->Value("SELECT is_refund_goods FROM tbl_order_detail WHERE order_no = "
                       "'ORD202612130001' AND sku_id = 100201"),
            "1");
  // The 38 of the chicken comes off: 91 − 38 = 53.
  EXPECT_EQ(Total("ORD202612130001"), "53.00");

  // Only the 2.5 still on the bill can be returned; the 1.5 already returned does not count.
  ExpectRefused("order/refundGoods", RefundBody(token_, "B0001", "100601", 3),
                "退菜数量超过已点数量2.5");
  // The chicken line is already returned, so no line of that dish is left to refund.
  ExpectRefused("order/refundGoods", RefundBody(token_, "B0001", "100201", 1),
                "账单中没有可退的该菜品：100201");
  ExpectRefused("order/refundGoods", RefundBody(token_, "B0001", "", 1), "菜品不存在：");
  ExpectRefused("order/refundGoods", RefundBody(token_, "B0001", "100601", 0), "退菜数量必须大于0");
  // 0.0005 has four decimals; quantities may have at most three.
  ExpectRefused("order/refundGoods", RefundBody(token_, "B0001", "100601", 0.0005),
                "退菜数量最多保留三位小数：0.0005");
  ExpectRefused("order/refundGoods", RefundBody(token_, "B0009", "100601", 1),
                "账单不存在或已结账：B0009");
  // Set-meal items go back with their set meal only.
  ExpectRefused("order/refundGoods", RefundBody(token_, "B0003", "100201", 1),
                "账单中没有可退的该菜品：100201");
  // Returning the set meal 300103 is the way its item lines go back. B0003 then shows four
  // refunded lines.
  ASSERT_EQ(possim_->PostJson("order/refundGoods", RefundBody(token_, "B0003", "300103", 1))
                .json["success"],
            true);
  EXPECT_EQ(
      db_->Value(
          "SELECT COUNT(*) FROM tbl_order_detail WHERE bill_no = 'B0003' AND is_refund_goods = 1"),
      "4");
}

TEST_F(OrderTest, ModifyGoodsQtySetsTheWeighedQuantity) {
  std::string fish = DetailId("ORD202612130002", "100301");
  Reply reply = possim_->PostJson("order/modifyGoodsQty", ModifyBody(token_, "B0002", fish, 1.234));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  EXPECT_EQ(db_->Value("SELECT goods_qty FROM tbl_order_detail WHERE detail_id = " + fish),
            "1.234");
  // The fish goes from 1.6 to 1.234 at 88 each, plus the 22 line: 108.592 + 22 = 130.592, stored
  // as 130.59.
  EXPECT_EQ(Total("ORD202612130002"), "130.59");  // 1.234 × 88 + 22, rounded

  // 水煮牛肉 on this order was returned, and a returned line cannot be reweighed.
  ExpectRefused("order/modifyGoodsQty",
                ModifyBody(token_, "B0002", DetailId("ORD202612130002", "100205"), 2),
                "菜品已退，不能修改数量：水煮牛肉");
  // The fish's detail_id belongs to B0002, so naming it under B0001 is refused as unknown.
  ExpectRefused("order/modifyGoodsQty", ModifyBody(token_, "B0001", fish, 2),
                "订单明细不存在：" + fish);
  ExpectRefused("order/modifyGoodsQty", ModifyBody(token_, "B0002", "", 2), "订单明细不存在：");
  // The quantity must not be negative; the reply echoes the value sent.
  ExpectRefused("order/modifyGoodsQty", ModifyBody(token_, "B0002", fish, -1), "数量无效：-1");
}

TEST_F(OrderTest, BatchUrgeCountsAndReleasesHeldDishes) {
  std::string chicken = DetailId("ORD202612130001", "100201"),
              beer = DetailId("ORD202612130001", "100601");
  // The beer is put on hold first, so the urge has to release it.
  db_->Exec("UPDATE tbl_order_detail SET make_status = 5 WHERE detail_id = " + beer);
  Reply reply = possim_->PostJson(
      "order/batchUrge", BatchBody(token_, "ORD202612130001", Json::array({chicken, beer}), "203"));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  // After one urge, both lines read urge_count 1, make_status 0 and ld_status 1, whether or not
  // the line was held.
  EXPECT_EQ(db_->Value("SELECT GROUP_CONCAT(CONCAT(urge_count, '/', make_status, '/', ld_status) "
                       "ORDER BY detail_id)"
                       " FROM tbl_order_detail WHERE detail_id IN (" +
                       chicken + "," + beer + ")"),
            "1/0/1,1/0/1");

  std::string served = DetailId("ORD202612130001", "100203");
  ExpectRefused("order/batchUrge", BatchBody(token_, "ORD202612130001", Json::array(), "203"),
                "没有需要催菜的菜品");
  // 麻婆豆腐 (100203) is already served in the demo data, so it cannot be urged.
  ExpectRefused("order/batchUrge",
                BatchBody(token_, "ORD202612130001", Json::array({served}), "203"),
                "菜品已上桌：麻婆豆腐");
  ExpectRefused("order/batchUrge",
                BatchBody(token_, "ORD202612130001", Json::array({"900005"}), "203"),
                "订单明细不存在：900005");
  ExpectRefused("order/batchUrge",
                BatchBody(token_, "ORD202612130001", Json::array({chicken}), "206"),
                "桌台与订单不符：tableId 206");
  // detailIds must be strings; the number 900001 is refused by type before any look-up.
  ExpectRefused("order/batchUrge",
                BatchBody(token_, "ORD202612130001", Json::array({900001}), "203"),
                "参数类型错误：detailIds[0]应为字符串");
  // A refused batch changes none of its lines.
  ExpectRefused("order/batchUrge",
                BatchBody(token_, "ORD202612130001", Json::array({chicken, served}), "203"),
                "菜品已上桌：麻婆豆腐");
  // The chicken still shows the single urge from the start of the test. The mixed batch with a
  // served line changed nothing, not even the valid line listed first.
  EXPECT_EQ(db_->Value("SELECT urge_count FROM tbl_order_detail WHERE detail_id = " + chicken),
            "1");
}

TEST_F(OrderTest, BatchServeMarksLinesServedOnce) {
  std::string chicken = DetailId("ORD202612130001", "100201");
  Reply reply = possim_->PostJson(
      "order/batchServe", BatchBody(token_, "ORD202612130001", Json::array({chicken}), "203"));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  // Serving sets ld_status to 0.
  EXPECT_EQ(db_->Value("SELECT ld_status FROM tbl_order_detail WHERE detail_id = " + chicken), "0");
  // A second serve of the same line is refused; serving happens once.
  ExpectRefused("order/batchServe",
                BatchBody(token_, "ORD202612130001", Json::array({chicken}), "203"),
                "菜品已划菜：宫保鸡丁");
  ExpectRefused("order/batchServe", BatchBody(token_, "ORD202612130001", Json::array(), "203"),
                "没有需要划菜的菜品");
  std::string returned = DetailId("ORD202612130002", "100205");
  // A returned line (水煮牛肉 on table 206's order) cannot be served.
  ExpectRefused("order/batchServe",
                BatchBody(token_, "ORD202612130002", Json::array({returned}), "206"),
                "菜品已退：水煮牛肉");
}

}  // namespace
}  // namespace possim_test
