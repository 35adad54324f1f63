// The query commands through CommandProcessor with the real database and the real POS
// substitute (which gives the business day and shift of the demo restaurant): the reply
// lines byte for byte, with their fixed-width name fields.
#include <gtest/gtest.h>

#include "integration/commands/gateway_on_possim.h"

namespace gateway {
namespace {

class QueryCommandsTest : public GatewayOnPossimTest {
 protected:
  void SetUp() override {
    GatewayOnPossimTest::SetUp();
    CleanUp();
  }
  void TearDown() override {
    CleanUp();
    GatewayOnPossimTest::TearDown();
  }
  // Removes what the tests add and shows again what they hid (is_del raised by 10).
  void CleanUp() {
    db_->Exec("DELETE FROM tbl_order_detail WHERE data_id LIKE 'QTEST%'");
    db_->Exec("DELETE FROM tbl_sold_out_stock WHERE goods_code LIKE 'QTEST%'");
    db_->Exec("UPDATE tbl_sold_out_stock SET is_del = is_del - 10 WHERE is_del >= 10");
    db_->Exec("DELETE FROM tbl_table_info WHERE table_code LIKE 'Q%'");
    db_->Exec("UPDATE tbl_table_info SET is_del = is_del - 10 WHERE is_del >= 10");
    db_->Exec("DELETE FROM tbl_handzr_code WHERE group_type='TB' AND handzr_code LIKE 'Q%'");
    if (db_->Value("SHOW TABLES LIKE 'qtest_hidden_sold_out'") == "qtest_hidden_sold_out")
      db_->Exec("RENAME TABLE qtest_hidden_sold_out TO tbl_sold_out_stock");
  }

  // Every reply line after the header is also a log line, and the run ends with the rule.
  void ExpectRepliesLogged(const Lines& reply) {
    for (size_t i = 1; i < reply.size(); ++i) EXPECT_TRUE(Logged(reply[i])) << reply[i];
    ASSERT_FALSE(pane_.lines.empty());
    EXPECT_EQ(pane_.lines.back(), "=========================");
  }
};

TEST_F(QueryCommandsTest, BillListsTheTablesDishesWithTheirSums) {
  // 8801: five dishes; the lobster's name is cut to its first 14 bytes, the others filled.
  Lines reply = Run({"ZDCX 001", "8801   "});
  EXPECT_EQ(reply, (Lines{"ZDCX 001", "共计:5个菜 1843.20元", "夫妻肺片        2.000份",
                          "东坡肉          1.000份", "鲜活波士顿龙虾  2.400斤",
                          "陈年白酒        1.000瓶", "老王's 卤猪蹄   2.000份"}));
  EXPECT_TRUE(Logged("台位查询: 机号:001台号:8801"));
  ExpectRepliesLogged(reply);

  // 1003 gets a dish keyed twice whose quantities sum to 0 (+1, -1) and one returned:
  // neither is listed nor counted.
  db_->Exec(
      "INSERT INTO tbl_order_detail (order_no, bill_no, data_id, sku_id, sku_code, goods_code,"
      " goods_name, sale_unit, goods_qty, sales_price, goods_type, is_refund_goods) VALUES"
      " ('ORD202612130001','B0001','QTEST1',100205,'SKU100205','10205','水煮牛肉','份',1,58,2,0),"
      " ('ORD202612130001','B0001','QTEST2',100205,'SKU100205','10205','水煮牛肉','份',-1,58,2,0),"
      " ('ORD202612130001','B0001','QTEST3',100402,'SKU100402','10402','酸辣汤','份',2,22,2,1)");
  EXPECT_EQ(
      Run({"ZDCX 001", "1003"}),
      (Lines{"ZDCX 001", "共计:4个菜 106.00元", "宫保鸡丁        1.000份",
             "麻婆豆腐        1.000份", "米饭            3.000碗", "生啤酒          4.000瓶"}));

  // 2002: a set meal; its items (goods type 5) are not listed.
  EXPECT_EQ(Run({"zdcx 001", "2002"}),
            (Lines{"zdcx 001", "共计:1个菜 48.00元", "工作午餐        1.000套"}));
}

TEST_F(QueryCommandsTest, BillOfATableWithoutOrder) {
  struct Case {
    const char* name;
    std::string table;
  } cases[] = {
      {"free table", "1001"},
      {"unknown table", "9999"},
      {"a quote in the code", "10'1"},
  };
  for (const auto& c : cases) {
    bool handled = false;
    EXPECT_EQ(Run({"ZDCX 001", c.table}, &handled),
              (Lines{"ZDCX 001", "共计:0个菜 0元", "没有点菜菜品！台号：" + c.table}))
        << c.name;
    EXPECT_TRUE(handled) << c.name;
  }
}

TEST_F(QueryCommandsTest, TableFreeState) {
  struct Case {
    const char* name;
    std::string table;
    bool free;
  } cases[] = {
      {"free", "1001", true},      {"in use", "1003", false},  {"status 2", "2005", false},
      {"inactive", "1011", false}, {"deleted", "1012", false}, {"unknown", "9999", false},
  };
  for (const auto& c : cases) {
    Lines reply = Run({"THKX 001", c.table});
    EXPECT_EQ(reply, (Lines{"THKX 001",
                            "台位:" + c.table + (c.free ? " 当前空闲状态" : " 当前非空闲状态")}))
        << c.name;
    EXPECT_TRUE(Logged("按台号查空闲" + c.table)) << c.name;
    ExpectRepliesLogged(reply);
  }
  // With table mapping on, the keyed code is a mapping code; an unknown one is not free.
  config_.is_use_tbl_code_set = 1;
  db_->Exec(
      "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname,"
      " handzr_code) VALUES ('TB', 201, '1001', '大厅1号', 'Q01')");
  EXPECT_EQ(Run({"THKX 001", "Q01"}), (Lines{"THKX 001", "台位:Q01 当前空闲状态"}));
  EXPECT_EQ(Run({"THKX 001", "1001"}), (Lines{"THKX 001", "台位:1001 当前非空闲状态"}));
}

TEST_F(QueryCommandsTest, SoldOutList) {
  Lines reply = Run({"GQLB 001"});
  EXPECT_EQ(reply, (Lines{"GQLB 001", "清蒸石斑鱼   余0.00斤", "鲜活波士顿   余1.00斤",
                          "老鸭汤       余3.00份", "小笼包       余12.00笼"}));
  ExpectRepliesLogged(reply);

  // A name whose tenth byte starts a character: the character goes whole, a space fills.
  db_->Exec(
      "INSERT INTO tbl_sold_out_stock (goods_code, goods_name, usable_num, sale_unit) VALUES"
      " ('QTEST1', 'A宫保鸡丁宫保', 2, '份')");
  EXPECT_EQ(Run({"GQLB 001"}).back(), "A宫保鸡丁    余2.00份");

  // Nothing sold out: exactly one line.
  db_->Exec("UPDATE tbl_sold_out_stock SET is_del = is_del + 10");
  EXPECT_EQ(Run({"GQLB 001", "ignored data"}), (Lines{"GQLB 001", "没有沽清菜品！"}));
}

TEST_F(QueryCommandsTest, BookingsOfTheCurrentShift) {
  // The demo's bookings of the current business day and shift, as possim reports them;
  // the next day's, the other shift's and the cancelled one are left out.
  Lines reply = Run({"YDHZ 001"});
  EXPECT_EQ(reply, (Lines{"YDHZ 001", "台:8802  陈先生  18:30", "台:8803  刘女士  19:00",
                          "台:1005  周先生  18:00"}));
  EXPECT_TRUE(Logged("001:预订信息汇总"));
  ExpectRepliesLogged(reply);
  EXPECT_FALSE(day_.business_date.empty());

  db_->Exec("UPDATE tbl_book_order SET order_status = 3 WHERE order_status = 1");
  EXPECT_EQ(Run({"YDHZ 001"}), (Lines{"YDHZ 001", "没有预订信息！"}));
}

TEST_F(QueryCommandsTest, BookingsOfOneTable) {
  struct Case {
    const char* name;
    std::string table;
    Lines lines;
  } cases[] = {
      {"booked this shift (and the next day)", "8802", {"台:8802  陈先生  18:30"}},
      {"booked in the other shift", "8805", {"该台位没有预订信息！"}},
      {"booking cancelled", "2003", {"该台位没有预订信息！"}},
      {"a quote in the code", "88'2", {"该台位没有预订信息！"}},
  };
  for (const auto& c : cases) {
    Lines expected{"THYD 001"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    Lines reply = Run({"THYD 001", c.table});
    EXPECT_EQ(reply, expected) << c.name;
    EXPECT_TRUE(Logged("按台号查预订:" + c.table)) << c.name;
    ExpectRepliesLogged(reply);
  }
  // With table mapping on, the keyed mapping code is turned into the POS table code.
  config_.is_use_tbl_code_set = 1;
  db_->Exec(
      "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname,"
      " handzr_code) VALUES ('TB', 233, '8803', '兰花厅', 'Q03')");
  EXPECT_EQ(Run({"THYD 001", "Q03"}), (Lines{"THYD 001", "台:8803  刘女士  19:00"}));
  EXPECT_EQ(Run({"THYD 001", "8803"}), (Lines{"THYD 001", "该台位没有预订信息！"}));
}

TEST_F(QueryCommandsTest, FreeTablesSummedByAreaAndSize) {
  Lines reply = Run({"KXHZ 001"});
  EXPECT_EQ(reply, (Lines{"KXHZ 001", "大厅2人台       空2", "大厅4人台       空3",
                          "大厅6人台       空2", "大厅8人台       空1", "二楼雅座4人台   空2",
                          "二楼雅座6人台   空1", "二楼雅座8人台   空1", "包房8人台       空1",
                          "包房10人台      空2", "包房16人台      空1"}));
  EXPECT_TRUE(Logged("001:查空闲台位汇总"));
  ExpectRepliesLogged(reply);

  // An area name that fills the field: cut at 16 bytes, before a character that would be
  // parted (the Latin letter shifts them by one byte).
  db_->Exec(
      "INSERT INTO tbl_table_info (table_id, table_code, table_name, area_id, area_name, person)"
      " VALUES (9901, 'Q901', '贵宾1', 99, 'A二楼豪华贵宾区域', 4)");
  EXPECT_EQ(Run({"KXHZ 001"}).back(), "A二楼豪华贵宾区 空1");

  db_->Exec("UPDATE tbl_table_info SET is_del = is_del + 10");
  EXPECT_EQ(Run({"KXHZ 001"}), (Lines{"KXHZ 001", "没有空闲台位！"}));
}

TEST_F(QueryCommandsTest, FreeTablesListed) {
  Lines reply = Run({"LBKX 001", "01"});
  EXPECT_EQ(reply, (Lines{"LBKX 001", "空闲台位明细", "大厅 大厅1号", "大厅 大厅2号",
                          "大厅 大厅4号", "大厅 大厅5号", "大厅 大厅7号", "大厅 大厅8号",
                          "大厅 大厅9号", "大厅 大厅10号", "二楼雅座 二楼雅座1",
                          "二楼雅座 二楼雅座3", "二楼雅座 二楼雅座4", "二楼雅座 二楼雅座6",
                          "包房 玫瑰厅", "包房 兰花厅", "包房 荷花厅", "包房 梅花厅贵宾包间"}));
  EXPECT_TRUE(Logged("001:类别查空闲台位"));
  ExpectRepliesLogged(reply);

  db_->Exec("UPDATE tbl_table_info SET is_del = is_del + 10");
  EXPECT_EQ(Run({"LBKX 001", "01"}), (Lines{"LBKX 001", "没有空闲台位！", "空闲台位明细"}));
}

// Commands that read a data line fail without one; a statement that fails and a POS that
// gives no business day fail the command instead of answering "nothing found".
TEST_F(QueryCommandsTest, FailuresGiveTheUnfinishedReply) {
  for (const char* code : {"ZDCX 001", "THKX 001", "THYD 001", "LBKX 001"}) {
    bool handled = true;
    EXPECT_EQ(Run({code}, &handled), (Lines{code, "处理未完成！"})) << code;
    EXPECT_FALSE(handled) << code;
  }

  db_->Exec("RENAME TABLE tbl_sold_out_stock TO qtest_hidden_sold_out");
  EXPECT_EQ(Run({"GQLB 001"}), (Lines{"GQLB 001", "处理未完成！"}));
  db_->Exec("RENAME TABLE qtest_hidden_sold_out TO tbl_sold_out_stock");

  for (const char* mode : {"http500", "nosuccess"}) {
    possim_->Post("/possim/fault", std::string(R"({"mode":")") + mode +
                                       R"(","count":2,"path":"shiftDaily/queryDateAndShift"})");
    EXPECT_EQ(Run({"YDHZ 001"}), (Lines{"YDHZ 001", "处理未完成！"})) << mode;
    EXPECT_EQ(Run({"THYD 001", "8802"}), (Lines{"THYD 001", "处理未完成！"})) << mode;
    EXPECT_TRUE(Logged("处理异常：获取营业日期及班次失败")) << mode;
  }
  // The POS answers again: so do the booking queries.
  EXPECT_EQ(Run({"THYD 001", "8802"}), (Lines{"THYD 001", "台:8802  陈先生  18:30"}));
}

}  // namespace
}  // namespace gateway
