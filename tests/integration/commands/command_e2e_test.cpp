// Every handheld command that talks to the POS, through CommandProcessor with the real
// database and the real POS substitute: the reply lines, the log lines and the POS's state.
#include <gtest/gtest.h>

#include <chrono>

#include "integration/commands/gateway_on_possim.h"
#include "support/wait.h"

namespace gateway {
namespace {

class CommandE2eTest : public GatewayOnPossimTest {
 protected:
  void SetUp() override {
    GatewayOnPossimTest::SetUp();
    CleanUp();
    first_new_mapping_ = db_->Value("SELECT COALESCE(MAX(id), 0) + 1 FROM tbl_handzr_code");
    // Short handheld codes for the POS's long ones: dishes, a category, return reasons.
    db_->Exec(
        "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname, "
        "handzr_code) VALUES"
        " ('GD', 100201, 'SKU100201', '宫保鸡丁', '10201'), ('GD', 100601, 'SKU100601', '生啤酒', "
        "'10601'),"
        " ('GD', 100301, 'SKU100301', '清蒸鲈鱼', '10301'), ('GT', 1002, '0102', '热菜', '02'),"
        " ('BR', 71, '01', '上菜太慢', '01'), ('BR', 71, '02', '菜品质量问题', '02')");
    // The tests' handhelds 901 and 902, registered by other means: numbers above the
    // registry's 240, which no login registers and no later test meets.
    db_->Exec(
        "INSERT INTO tbl_handzr_set (hand_type, hand_code, hand_no, hand_orvexno) VALUES"
        " ('ZR', '901', 'SN00000901', 1), ('ZR', '902', 'SN00000902', 1)");
  }
  void TearDown() override {
    CleanUp();
    GatewayOnPossimTest::TearDown();
  }
  void CleanUp() {
    db_->Exec("DELETE FROM tbl_handzr_set WHERE hand_code LIKE '9%' OR hand_no LIKE 'E2E%'");
    db_->Exec(
        "DELETE FROM tbl_handzr_code WHERE handzr_code IN ('10201','10601','10301','02','01')");
  }

  void LogIn(const std::string& hand, const std::string& account) {
    ASSERT_EQ(Run({"DL   " + hand, "SN00000" + hand + " " + account + " 123456"})[1].substr(0, 2),
              "1 ");
  }
  std::string Value(const std::string& sql) { return db_->Value(sql); }

  std::string first_new_mapping_;
};

TEST_F(CommandE2eTest, LoginStoresTheAccountAndTheNextStaffReplacesIt) {
  EXPECT_EQ(Run({"DL   901", "SN99990901 A001 123456"}), (Lines{"DL   901", "1 张三"}));
  EXPECT_TRUE(Logged("登录成功: 员工:A001  张三"));
  // The factory number is the registered one, not the login's.
  EXPECT_EQ(Value("SELECT CONCAT(hand_no,'|',account_id,'|',account_code,'|',account_name) FROM "
                  "tbl_handzr_set "
                  "WHERE hand_type='ZR' AND hand_code='901'"),
            "SN00000901|10001|A001|张三");
  EXPECT_EQ(Value("SELECT LENGTH(account_token) > 0 FROM tbl_handzr_set WHERE hand_code='901'"),
            "1");

  // The next waiter on the same handheld, by short login: the row is replaced, not doubled.
  EXPECT_EQ(Run({"dl   901", "SN99999999 02   123456"}), (Lines{"dl   901", "1 李四"}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM tbl_handzr_set WHERE hand_code='901'"), "1");
  EXPECT_EQ(Value("SELECT CONCAT(hand_no,'|',account_code,'|',account_name) FROM tbl_handzr_set "
                  "WHERE hand_code='901'"),
            "SN00000901|02|李四");
}

TEST_F(CommandE2eTest, WrongPasswordStoresNothing) {
  EXPECT_EQ(Run({"DL   902", "SN00000902 A001 654321"}), (Lines{"DL   902", "0 账密错误"}));
  EXPECT_EQ(Value("SELECT CONCAT(COUNT(*),'|',MAX(account_code)) FROM tbl_handzr_set WHERE "
                  "hand_code='902'"),
            "1|");
  ASSERT_FALSE(pane_.lines.empty());
  EXPECT_EQ(pane_.lines[pane_.lines.size() - 2].rfind("登录失败: 员工:A001 ", 0), 0u);
  // The password never reaches the log; its digest is masked in the detail lines.
  for (const auto& line : pane_.lines) EXPECT_EQ(line.find("654321"), std::string::npos) << line;
}

// A handheld the registry does not know is registered by its first login, on the channel of
// the base station its request came through, under its three-digit number; one that cannot
// be registered is refused and nothing is stored.
TEST_F(CommandE2eTest, LoginOfAnUnregisteredHandheldRegistersItOnItsStationOrIsRefused) {
  context_->slot = 6;  // the request came through COM6
  const struct {
    const char* name;
    Lines request;
    const char* reason;  // after "登录失败: 员工:A001 "
  } refused[] = {
      {"no station on the port",
       {"DL   23 ", "E2E0000023 A001 123456"},
       "手持机023未登记，COM6上也没有登记可用的基站，无法登记"},
      {"a number above 240",
       {"DL   950", "E2E0000950 A001 123456"},
       "手持机950未登记，其编号不是1到240"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.request), (Lines{c.request[0], "0 账密错误"}));
    bool logged = false;
    for (const auto& line : pane_.lines)
      logged = logged || line.rfind(std::string("登录失败: 员工:A001 ") + c.reason, 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tbl_handzr_set WHERE hand_no LIKE 'E2E%'"), "0");
  }

  db_->Exec(
      "INSERT INTO tbl_handzr_set (hand_type, hand_code, hand_port, hand_orvexno) VALUES "
      "('JZ', '9S', 'COM6', 6)");
  EXPECT_EQ(Run({"DL   23 ", "E2E0000023 A001 123456"}), (Lines{"DL   23 ", "1 张三"}));
  EXPECT_TRUE(Logged("手持机023首次登录，已登记在COM6的基站上(信道6)"));
  EXPECT_EQ(Value("SELECT CONCAT(hand_code,'|',hand_no,'|',hand_orvexno,'|',account_code,'|',"
                  "LENGTH(account_token) > 0) FROM tbl_handzr_set WHERE hand_no LIKE 'E2E%'"),
            "023|E2E0000023|6|A001|1");
  // The number with its zeros is the same handheld: the next login replaces the account.
  EXPECT_EQ(Run({"DL   023", "E2E9999023 02   123456"}), (Lines{"DL   023", "1 李四"}));
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(hand_code,'|',hand_no,'|',account_code)) FROM "
                  "tbl_handzr_set WHERE hand_code IN ('23','023')"),
            "023|E2E0000023|02");
}

TEST_F(CommandE2eTest, TableCommandsChangeThePos) {
  LogIn("901", "A001");
  EXPECT_EQ(Run({"KT   901", "1001 4  02"}), (Lines{"KT   901", "开台成功"}));
  EXPECT_TRUE(Logged("开台！台号:1001 员工:A001 机号:901 人数:4 服务员:02"));
  EXPECT_TRUE(Logged("开台接口返回成功: 1001 [大厅1号]"));
  std::string order = Value("SELECT order_key FROM tbl_table_info WHERE table_code='1001'");
  EXPECT_FALSE(order.empty());
  EXPECT_EQ(Value("SELECT person FROM tbl_order_sale WHERE order_no='" + order + "'"), "4");

  EXPECT_EQ(Run({"XGTT 901", "1001    6  01"}), (Lines{"XGTT 901", "修改台头成功"}));
  EXPECT_EQ(Value("SELECT person FROM tbl_order_sale WHERE order_no='" + order + "'"), "6");

  EXPECT_EQ(Run({"HT   901", "1001    1002"}), (Lines{"HT   901", "换台成功"}));
  EXPECT_TRUE(Logged("换台成功:台号:1001=>1002"));
  EXPECT_EQ(Value("SELECT order_key FROM tbl_table_info WHERE table_code='1002'"), order);
  EXPECT_EQ(Value("SELECT table_status FROM tbl_table_info WHERE table_code='1001'"), "0");

  EXPECT_EQ(Run({"BT   901", "1003    1002"}), (Lines{"BT   901", "并台成功"}));
  EXPECT_EQ(Run({"BT   901", "1004    1002"})[1].rfind("并台失败", 0), 0u);  // 1004 is not open

  // Table 1005 is booked for the current shift: the guests arrive.
  EXPECT_EQ(Run({"CT   901", "X1005   "}), (Lines{"CT   901", "预订抵达开台成功"}));
  EXPECT_NE(Value("SELECT order_status FROM tbl_book_order WHERE ext_order_no='BK0003'"), "1");
  EXPECT_NE(Value("SELECT table_status FROM tbl_table_info WHERE table_code='1005'"), "0");
}

TEST_F(CommandE2eTest, HandheldThatNeverLoggedInIsRefusedByThePos) {
  Lines reply = Run({"KT   903", "1004 2"});
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[1].rfind("开台失败", 0), 0u);
  EXPECT_GT(reply[1].size(), std::string("开台失败").size());  // the POS's reason follows
  EXPECT_EQ(Value("SELECT table_status FROM tbl_table_info WHERE table_code='1004'"), "0");
}

TEST_F(CommandE2eTest, OrderLineCommandsActOnTheOpenOrder) {
  config_.is_use_goods_code_set = 1;
  config_.is_use_goods_typ_code_set = 1;
  LogIn("901", "A001");
  // Table 1003: 宫保鸡丁 and 生啤酒 wait to be served; 麻婆豆腐 and 米饭 are served.
  EXPECT_EQ(Run({"CPCC 901", "1003    10201"}),
            (Lines{"CPCC 901", "菜品催起菜成功:台号:1003 菜品码:10201"}));
  EXPECT_EQ(Value("SELECT urge_count FROM tbl_order_detail WHERE order_no='ORD202612130001' AND "
                  "sku_code='SKU100201'"),
            "1");
  EXPECT_EQ(Run({"CLCC 901", "1003    02"}),
            (Lines{"CLCC 901", "菜类催起菜成功:台号:1003 菜类码:02"}));
  EXPECT_EQ(Run({"ZZCC 901", "1003"}), (Lines{"ZZCC 901", "整桌催起菜成功:台号:1003"}));
  // 宫保鸡丁 urged three times (dish, category, table), 生啤酒 once (table).
  EXPECT_EQ(Value("SELECT SUM(urge_count) FROM tbl_order_detail WHERE order_no='ORD202612130001'"),
            "4");

  EXPECT_EQ(Run({"GT   901", "1003    10601"}),
            (Lines{"GT   901", "菜品划菜成功:台号:1003 菜品码:10601"}));
  EXPECT_EQ(Value("SELECT ld_status FROM tbl_order_detail WHERE order_no='ORD202612130001' AND "
                  "sku_code='SKU100601'"),
            "0");
  // The beer is served now: nothing of it is left to serve.
  Lines again = Run({"GT   901", "1003    10601"});
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1], "没有点菜菜品！台号：1003 菜品码:10601");
  EXPECT_EQ(again[2].rfind("菜品划菜失败", 0), 0u);

  // Quantity in columns 14-21, return reasons from column 34.
  EXPECT_EQ(Run({"TC   901", "1003    10201    1               0102"}),
            (Lines{"TC   901", "退菜成功:台号:1003 菜品:10201 数量:1"}));
  EXPECT_EQ(Value("SELECT refund_reason FROM tbl_order_detail WHERE order_no='ORD202612130001' "
                  "AND sku_code='SKU100201' AND is_refund_goods=1"),
            "上菜太慢 菜品质量问题");

  // Table 1006: 清蒸鲈鱼 sold by weight, 1.6 jin keyed at ordering, 1.85 on the scale.
  EXPECT_EQ(Run({"ZLQR 901", "1006    10301           1.85"}),
            (Lines{"ZLQR 901", "重量确认成功:台号:1006 菜品:10301 数量:1.85"}));
  EXPECT_TRUE(Logged("重量成功:台号:1006 菜品:10301 数量:1.85"));
  EXPECT_EQ(Value("SELECT goods_qty + 0 FROM tbl_order_detail WHERE order_no='ORD202612130002' "
                  "AND sku_code='SKU100301'"),
            "1.850");
}

TEST_F(CommandE2eTest, QuantityThatIsNotANumberIsNotSent) {
  LogIn("901", "A001");
  EXPECT_EQ(Run({"TC   901", "1003    10201    abc"}), (Lines{"TC   901", "处理未完成！"}));
  EXPECT_EQ(possim_->Get("/possim/requests/last?path=order/refundGoods").status, 404);
}

TEST_F(CommandE2eTest, PrintCommandsRecordTickets) {
  LogIn("901", "A001");
  EXPECT_EQ(Run({"DJZD 901", "1003"}), (Lines{"DJZD 901", "打印预结单成功"}));
  EXPECT_TRUE(Logged("打印预结单成功:台号:1003"));
  EXPECT_EQ(Run({"DXFD 901", "1003XXX"}), (Lines{"DXFD 901", "打印消费明细单成功"}));
  config_.prn_def_ticket = 1;
  EXPECT_EQ(Run({"DXFD 901", "1003"}), (Lines{"DXFD 901", "打印留台单成功"}));
  EXPECT_EQ(
      Value("SELECT GROUP_CONCAT(CONCAT(ticket_type,':',reprint) ORDER BY id) FROM possim_ticket "
            "WHERE order_no='ORD202612130001'"),
      "8001:0,8003:0,8004:1");
  // A free table has no order: the POS refuses, and its reason follows the failure text.
  Lines refused = Run({"DJZD 901", "1004"});
  EXPECT_EQ(refused[1].rfind("打印预结单失败", 0), 0u);
}

// Faults of the answer give the bare failure text; a print request that went out without
// an answer (dropped, or answered after the deadline) may have printed: the waiter is told
// to check instead.
TEST_F(CommandE2eTest, PosFaultsGiveTheBareFailureOrAnUnknownOutcome) {
  LogIn("901", "A001");
  struct Case {
    const char* mode;
    std::string reply;
    std::string log_start;  // the failure line of the log starts so; empty: no failure line
  } cases[] = {
      {"http500", "打印预结单失败", "打印预结单失败：HTTP 500 返回json:"},
      {"notjson", "打印预结单失败", "打印预结单失败："},
      {"nosuccess", "打印预结单失败", ""},
      {"drop", "打印预结单结果未知,请查单确认！", "打印预结单结果未知：台号：1003 "},
      {"slow", "打印预结单结果未知,请查单确认！",
       "打印预结单结果未知：台号：1003 Call timed out 请求已发出,未收到应答,请查单确认"},
  };
  for (const auto& c : cases) {
    possim_->Post("/possim/fault", std::string(R"({"mode":")") + c.mode + R"(","count":1})");
    EXPECT_EQ(Run({"DJZD 901", "1003"}), (Lines{"DJZD 901", c.reply})) << c.mode;
    bool found = false;
    for (const auto& line : pane_.lines)
      found = found || (!c.log_start.empty() && line.rfind(c.log_start, 0) == 0);
    EXPECT_EQ(found, !c.log_start.empty()) << c.mode;
    EXPECT_EQ(pane_.lines.back(), "=========================") << c.mode;
  }
}

// A POS that returns the dish after 6 s: the waiter reads that the outcome is unknown, and
// the POS returns it exactly once.
TEST_F(CommandE2eTest, SlowReturnIsAnUnknownOutcomeAndHappensOnce) {
  config_.is_use_goods_code_set = 1;
  LogIn("901", "A001");
  possim_->Post("/possim/fault",
                R"({"mode":"slow","count":1,"path":"order/refundGoods","delayMs":6000})");
  EXPECT_EQ(Run({"TC   901", "1003    10201    1"}),
            (Lines{"TC   901", "退菜结果未知,请查单确认！"}));
  EXPECT_TRUE(Logged("退菜结果未知,请查单确认！ 台号:1003 菜品:10201 数量:1"));
  const std::string returned =
      "SELECT COUNT(*) FROM tbl_order_detail WHERE order_no='ORD202612130001' AND "
      "sku_code='SKU100201' AND is_refund_goods=1";
  EXPECT_TRUE(testing_support::WaitUntil([&] { return Value(returned) != "0"; }));
  EXPECT_EQ(Value(returned), "1");
  EXPECT_EQ(possim_->Get("/possim/requests?path=order/refundGoods").json["count"], 1);
}

// A POS that trickles its answer a byte every 3 s holds the command no longer than the
// call's deadline; the table was opened, so the outcome is unknown, not a failure.
TEST_F(CommandE2eTest, TricklingPosEndsAtTheDeadline) {
  LogIn("901", "A001");
  possim_->Post("/possim/fault", R"({"mode":"trickle","count":1,"path":"table/tableOperate"})");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"KT   901", "1001 4"}), (Lines{"KT   901", "开台结果未知,请查单确认！"}));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(6500));
  EXPECT_NE(Value("SELECT table_status FROM tbl_table_info WHERE table_code='1001'"), "0");
}

// An answer whose data nests two million levels deep ends the call with a failure reply;
// the gateway lives on and answers the next command.
TEST_F(CommandE2eTest, DeepAnswerIsAFailureNotACrash) {
  possim_->Post("/possim/fault", R"({"mode":"deep","count":1,"path":"login"})");
  EXPECT_EQ(Run({"DL   901", "SN00000901 A001 123456"}), (Lines{"DL   901", "0 账密错误"}));
  bool logged = false;
  for (const auto& line : pane_.lines)
    logged = logged || line.rfind("登录失败：返回内容嵌套超过64层", 0) == 0;
  EXPECT_TRUE(logged);

  LogIn("901", "A001");
  possim_->Post("/possim/fault", R"({"mode":"deep","count":1,"path":"table/tableOperate"})");
  EXPECT_EQ(Run({"KT   901", "1001 4"}), (Lines{"KT   901", "开台失败"}));
  EXPECT_EQ(Run({"KT   901", "1001 4"}), (Lines{"KT   901", "开台成功"}));
}

// A POS that redirects the login to another port: the body with the password digest is
// not posted there.
TEST_F(CommandE2eTest, RedirectToAnotherPortSendsNothingThere) {
  possim_test::Possim other;
  possim_->Post("/possim/fault",
                R"({"mode":"redirect","count":1,"path":"login","location":"http://127.0.0.1:)" +
                    std::to_string(other.port()) + R"(/vantry/login"})");
  EXPECT_EQ(Run({"DL   901", "SN00000901 A001 123456"}), (Lines{"DL   901", "0 账密错误"}));
  EXPECT_EQ(other.Get("/possim/requests").json["count"], 0);
  EXPECT_EQ(Value("SELECT account_code FROM tbl_handzr_set WHERE hand_code='901'"), "");
}

}  // namespace
}  // namespace gateway
