// The DC command end to end through the command processor, the real possim and the demo
// database: refusal and automatic opening of a free table, the order remark, the replies,
// the dishes not found, and build errors that must not send a partial order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "exchange/gbk.h"
#include "gateway/commands/order_commands.h"
#include "integration/ordering/ordering_fixture.h"
#include "support/wait.h"

namespace ordering_test {
namespace {

using exchange::G;

class DcCommandTest : public OrderingTest {
 protected:
  void RestoreSonLists() {
    PosExec(
        "UPDATE tbl_combination_goods t JOIN snap_tbl_combination_goods s ON s.id = t.id SET "
        "t.son_list = s.son_list");
  }
};

TEST_F(DcCommandTest, FreeTableRefusedWhenItMustBeOpenedFirst) {
  config_.add_goods_must_kt = 1;
  exchange::Lines request = Request({Record("1001", "", "", "001"), Record("1001", "10201")});
  bool handled = true;
  std::vector<std::string> reply = Process(request, &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(reply,
            (std::vector<std::string>{"DC   001", exchange::ToUtf8(request[1]),
                                      exchange::ToUtf8(request[2]), "下单必须先开台！1001"}));
  EXPECT_EQ(possim_->Get("/possim/requests").json["count"], 0) << "no POS call";
  EXPECT_TRUE(pane_.Matching("=========================").empty());
}

// The table opens with the remark and the guest count of the first dish line; the dishes
// are booked onto the new order, which carries the remark.
TEST_F(DcCommandTest, FreeTableOpensAutomatically) {
  std::vector<std::string> reply = Process(Request(
      {Record("1001", "", "", "001002"), Record("1001", "10201", "2", "", "", "0", "", "06")}));
  EXPECT_EQ(reply, (std::vector<std::string>{"DC   001", "点菜成功！下单成功"}));
  std::vector<Json> opens = Received("table/tableOperate");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]["operateType"], "KT");
  EXPECT_EQ(opens[0]["remark"], "不辣 少油");
  EXPECT_EQ(opens[0]["person"], "06");
  EXPECT_EQ(opens[0]["tableCode"], "1001");
  std::string order = PosValue("SELECT order_key FROM tbl_table_info WHERE table_code = '1001'");
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(PosValue("SELECT order_remark FROM tbl_order_master WHERE order_no = '" + order + "'"),
            "不辣 少油");
  EXPECT_EQ(
      PosValue(
          "SELECT CONCAT(goods_name, ' ', goods_qty) FROM tbl_order_detail WHERE order_no = '" +
          order + "'"),
      "宫保鸡丁 2.000");
  EXPECT_EQ(pane_.Matching("点菜自动开台:1001 ").size(), 1u);
  EXPECT_EQ(pane_.Matching("查询订单信息：TableCode:1001 订单号：" + order).size(), 1u);
}

TEST_F(DcCommandTest, FailedAutomaticOpeningStillTriesTheOrder) {
  possim_->Post("/possim/fault", R"({"mode":"http500","count":1,"path":"table/tableOperate"})");
  std::vector<std::string> reply = Process(Request({Record("1001", ""), Record("1001", "10201")}));
  EXPECT_EQ(reply, (std::vector<std::string>{"DC   001", "点菜失败！订单号不能为空"}));
  EXPECT_EQ(Received("order/cjcdCreate").size(), 1u);
  EXPECT_EQ(pane_.Matching("点菜自动开台:1001 ").size(), 1u);
}

// The remark of an open table's order: practice names for codes, free text as it is,
// nothing for codes without an active practice (the remark is then left alone).
TEST_F(DcCommandTest, OpenTableTakesTheRemark) {
  struct Case {
    const char* requests;
    const char* remark;
  } cases[] = {
      {"001002", "不辣 少油"}, {"靠窗快上", "靠窗快上"}, {"999", "before"}, {"003", "before"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requests);
    PosExec(
        "UPDATE tbl_order_master SET order_remark = 'before' WHERE order_no = 'ORD202612130001'");
    std::vector<std::string> reply =
        Process(Request({Record("1003", "", "", c.requests), Record("1003", "10201")}));
    EXPECT_EQ(reply.at(1), "点菜成功！下单成功");
    EXPECT_EQ(
        PosValue("SELECT order_remark FROM tbl_order_master WHERE order_no = 'ORD202612130001'"),
        c.remark);
    EXPECT_TRUE(Received("table/tableOperate").empty());
  }
}

TEST_F(DcCommandTest, OrderRemarkRunsThePracticeQueryOnlyForCodes) {
  struct Case {
    const char* field;
    const char* remark;
    int statements;
  } cases[] = {{"001002", "不辣 少油", 1}, {"002 001", "002 001", 0}, {"", "", 0}, {"999", "", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::vector<std::string> sent;
    db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
    EXPECT_EQ(exchange::ToUtf8(gateway::OrderRemark(db_, G(c.field))), c.remark);
    db_.SetStatementObserver(nullptr);
    ASSERT_EQ(sent.size(), static_cast<size_t>(c.statements));
  }
  std::vector<std::string> sent;
  db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
  gateway::OrderRemark(db_, "001002");
  db_.SetStatementObserver(nullptr);
  EXPECT_EQ(sent.at(0),
            "select * from tbl_goods_practice_handzr where is_active=1  and handzr_code in "
            "('001','002')");
}

// Dishes and set meals not found: the rest is booked and the waiter reads which codes
// the POS did not receive.
TEST_F(DcCommandTest, NotFoundCodesAreNamedAfterTheResult) {
  std::vector<std::string> reply = Process(Request(
      {Record("1003", ""), Record("1003", "10201"), Record("1003", "99999"),
       Record("1003", "88888"), Record("1003", "99999"), Record("1003", "10603", "", "", "04")}));
  EXPECT_EQ(reply, (std::vector<std::string>{"DC   001", "点菜成功！下单成功",
                                             "未找到菜品:99999,88888", "未找到套餐:04"}));
  EXPECT_EQ(DishEntries(Received("order/cjcdCreate").at(0)).size(), 1u);

  reply = Process(Request({Record("1003", ""), Record("1003", "99999")}));
  EXPECT_EQ(reply, (std::vector<std::string>{"DC   001", "点菜失败！下单菜品不能为空",
                                             "未找到菜品:99999"}));
}

// An error while the body is built sends nothing: no partial order reaches the POS.
TEST_F(DcCommandTest, BuildErrorsSendNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::function<void()> prepare;
    std::function<void()> undo;
  } cases[] = {
      {"quantity that is no number",
       {Record("1003", ""), Record("1003", "10201"), Record("1003", "10202", "2x")}},
      {"negative quantity", {Record("1003", ""), Record("1003", "10201", "-1")}},
      {"order time that gives no line data id",
       {Record("1003", "", "", "", "", "0", "ab:cd:ef"), Record("1003", "10201")}},
      {"son_list that is no JSON",
       {Record("1003", ""), Record("1003", "10201", "", "", "05")},
       [this] {
         PosExec(
             "UPDATE tbl_combination_goods SET son_list = '[{\"subSkuId\":' WHERE combination_id = "
             "310302");
       },
       [this] { RestoreSonLists(); }},
      {"son_list element without sonPrice",
       {Record("1003", ""), Record("1003", "10201", "", "", "05")},
       [this] {
         PosExec(
             "UPDATE tbl_combination_goods SET son_list = JSON_REMOVE(son_list, '$[0].sonPrice') "
             "WHERE combination_id = 310303");
       },
       [this] { RestoreSonLists(); }},
      {"database error in the groups statement",
       {Record("1003", ""), Record("1003", "10201"), Record("1003", "10201", "", "", "05")},
       [this] { PosExec("RENAME TABLE tbl_combination_goods TO tbl_combination_goods_away"); },
       [this] { PosExec("RENAME TABLE tbl_combination_goods_away TO tbl_combination_goods"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare();
    possim_->Delete("/possim/requests");
    pane_.Clear();
    std::vector<std::string> reply = Process(Request(c.records));
    if (c.undo) c.undo();
    EXPECT_EQ(reply, (std::vector<std::string>{"DC   001", "处理未完成！"}));
    EXPECT_TRUE(Received("order/cjcdCreate").empty());
    EXPECT_EQ(pane_.Matching("处理异常：").size(), 1u);
  }
  EXPECT_EQ(Process(Request({Record("1003", "")})),
            (std::vector<std::string>{"DC   001", "处理未完成！"}))
      << "a request without a dish line has no guest count";
}

// A mixed order read back from the POS tables after possim booked it.
TEST_F(DcCommandTest, MixedOrderIsBookedInThePos) {
  std::vector<std::string> reply = Process(Request(
      {Record("1003", ""), Record("1003", "10201", "", "", "05"),
       Record("1003", "10501", "", "001", "05"), Record("1003", "10404", "", "", "05"),
       Record("1003", "10301", "1.5", "清蒸", "", "1"), Record("1003", "10202", "2", "001002")}));
  ASSERT_EQ(reply.at(1), "点菜成功！下单成功");
  auto lines = pos_db_->Query(
      "SELECT goods_name, goods_qty, sales_price, goods_type, relation_data_id, practice_text, "
      "make_status "
      "FROM tbl_order_detail WHERE order_no = 'ORD202612130001' AND data_id IN ('51', '905071', "
      "'905072', "
      "'905073', '905074', '905075') ORDER BY detail_id");
  std::vector<std::string> booked;
  for (auto& line : lines)
    booked.push_back(line["goods_name"] + "|" + line["goods_qty"] + "|" + line["sales_price"] +
                     "|" + line["goods_type"] + "|" + line["relation_data_id"] + "|" +
                     line["practice_text"] + "|" + line["make_status"]);
  EXPECT_EQ(booked, (std::vector<std::string>{
                        "工作午餐|1.000|48.00|4|||0",
                        "宫保鸡丁|1.000|0.00|5|051||0",
                        "米饭|1.000|0.00|5|051|不辣|0",
                        "番茄蛋花汤|1.000|0.00|5|051||0",
                        "清蒸鲈鱼|1.500|88.00|2||清蒸|5",
                        "鱼香肉丝|2.000|32.00|2||不辣 少油|0",
                    }));
}

// A POS that books the order after 6 s: the gateway gives up at its deadline, and since the
// order went out the waiter is told to check the bill rather than that it failed, so the
// order is not keyed again and booked twice.
TEST_F(DcCommandTest, SlowPosGivesAnUnknownOutcomeAndBooksOnce) {
  possim_->Post("/possim/fault",
                R"({"mode":"slow","count":1,"path":"order/cjcdCreate","delayMs":6000})");
  const std::string lines_before =
      PosValue("SELECT COUNT(*) FROM tbl_order_detail WHERE order_no = 'ORD202612130001'");
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> reply = Process(Request({Record("1003", ""), Record("1003", "10201")}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5900));
  EXPECT_EQ(reply, (std::vector<std::string>{"DC   001", "点菜结果未知,请查单确认！"}));
  EXPECT_EQ(pane_.Matching("点菜结果未知,请查单确认！ 台号:1003").size(), 1u);
  EXPECT_EQ(pane_.Matching("下单结果未知：Call timed out 请求已发出,未收到应答,请查单确认").size(),
            1u);
  // The POS books the order once it gets to it, and only once.
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    return PosValue("SELECT COUNT(*) FROM tbl_order_detail WHERE order_no = 'ORD202612130001'") !=
           lines_before;
  }));
  EXPECT_EQ(std::stoi(PosValue(
                "SELECT COUNT(*) FROM tbl_order_detail WHERE order_no = 'ORD202612130001'")),
            std::stoi(lines_before) + 1);
  EXPECT_EQ(Received("order/cjcdCreate").size(), 1u);
}

// Each distinct statement of an order runs once: the remark's codes come again on dish
// lines, a dish and a set meal's items are named twice.
TEST_F(DcCommandTest, EachDistinctStatementRunsOncePerOrder) {
  std::vector<std::string> sent;
  db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
  std::vector<std::string> reply =
      Process(Request({Record("1003", "", "", "001002"), Record("1003", "10201", "", "001002"),
                       Record("1003", "10201", "", "001002"), Record("1003", "10201", "", "", "05"),
                       Record("1003", "10501", "", "", "05"), Record("1003", "10404", "", "", "05"),
                       Record("1003", "10201", "", "", "05"), Record("1003", "10501", "", "", "05"),
                       Record("1003", "10404", "", "", "05")}));
  db_.SetStatementObserver(nullptr);
  EXPECT_EQ(reply.at(1), "点菜成功！下单成功");
  std::map<std::string, int> runs;
  for (const auto& text : sent) ++runs[text];
  for (const auto& [text, count] : runs) EXPECT_EQ(count, 1) << text;
  Json body = Received("order/cjcdCreate").at(0);
  EXPECT_EQ(DishEntries(body).size(), 8u);
  EXPECT_EQ(SetMealEntries(body).size(), 2u);
}

}  // namespace
}  // namespace ordering_test
