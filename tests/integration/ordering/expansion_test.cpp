// Set-meal and practice expansion on the demo restaurant: the rows a pass writes, passes
// that repeat, set meals and practices the POS changes, and JSON texts that are broken.
// Every test runs in a transaction that is rolled back.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/core/log.h"
#include "gateway/mapping/set_meal_expansion.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;

class LinesPane : public gateway::LogPane {
 public:
  bool IsEmpty() const override { return lines.empty(); }
  void AddLine(const std::string& line) override { lines.push_back(exchange::ToUtf8(line)); }
  std::vector<std::string> lines;
};

class ExpansionTest : public testing_support::DatabaseTest {
 protected:
  // The contents of tbl_goods_son_handzr without row ids, in a fixed order.
  std::string SonContents() {
    return Value(
        "select group_concat(concat_ws('|', sku_id, sku_code, goods_id, goods_code, goods_name, "
        "goods_sale_unit, "
        "goods_sale_unit_id, goods_sale_price, combination_id, combination_name, "
        "combination_sort_index, com_type, "
        "min_choice, max_choice, is_repeat, sub_id, sub_sku_id, sub_goods_id, sub_goods_code, "
        "sub_goods_name, "
        "sub_goods_sale_unit, reference_price, son_price, plus_sale_price, sku_type, "
        "convert_ratio, sub_sort_index, "
        "handzr_code) order by sku_id, combination_id, sub_id separator '\\n') from "
        "tbl_goods_son_handzr");
  }
  std::string ItemsOf(const std::string& sku_id) {
    return Value("select count(*) from tbl_goods_son_handzr where sku_id=" + sku_id);
  }
  std::string Practice(const std::string& item_id) {
    return Value(
        "select concat_ws('|', practice_item_name, is_active, handzr_code, practice_oldid, "
        "practice_id1, "
        "add_price_type, add_price) from tbl_goods_practice_handzr where practice_item_id=" +
        item_id);
  }

  LinesPane pane_;
  gateway::Logger log_{::testing::TempDir() + "/expansion-log", &pane_};
};

TEST_F(ExpansionTest, SetMealContentsOfTheDemo) {
  Exec("delete from tbl_goods_son_handzr");
  Exec("insert into tbl_goods_son_handzr(sku_id) values(1)");  // a row of an earlier pass
  std::vector<std::string> sent;
  db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
  gateway::ExpansionCounts counts = gateway::SyncTCSon(db_, log_);
  db_.SetStatementObserver(nullptr);
  EXPECT_EQ(counts.written, 16);
  EXPECT_EQ(counts.skipped, 0);
  EXPECT_EQ(counts.added, 16);
  // 双人商务套餐 6 items; 四人家庭欢聚套餐 7 (its blank group none, its deleted group left
  // out); 工作午餐 3; the deactivated 夏日冷饮套餐 none; the earlier row gone.
  EXPECT_EQ(ItemsOf("300101"), "6");
  EXPECT_EQ(ItemsOf("300102"), "7");
  EXPECT_EQ(ItemsOf("300103"), "3");
  EXPECT_EQ(ItemsOf("300104"), "0");
  EXPECT_EQ(ItemsOf("1"), "0");
  // Inside the test's transaction the rebuild is a savepoint of its own.
  // Before the delete the pass reads what the last one held, to count what is new.
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0], "savepoint kelmar_0");
  EXPECT_EQ(sent[2], " delete from tbl_goods_son_handzr ");
  EXPECT_EQ(sent.back(), "release savepoint kelmar_0");
  EXPECT_EQ(exchange::ToUtf8(sent[4]),
            " insert into tbl_goods_son_handzr(sku_id,sku_code,goods_id,goods_code,goods_name, "
            "goods_sale_unit,"
            "goods_sale_unit_id,goods_sale_price, "
            "combination_id,combination_name,combination_sort_index,com_type,"
            "min_choice,max_choice,is_repeat, "
            "sub_id,sub_sku_id,sub_goods_id,sub_goods_code,sub_goods_name,"
            "sub_goods_sale_unit, "
            "reference_price,son_price,plus_sale_price,sku_type,convert_ratio)values(300101,"
            "'TC300101',7001,'30101','双人商务套餐','套',11,128.00,310101,'主菜',1,1,2,2,1,3101011,"
            "100201,5201,"
            "'10201','宫保鸡丁','份','38','38','0',1,'1')");
  EXPECT_EQ(Value("select concat_ws('|', combination_name, com_type, sub_goods_name, "
                  "convert_ratio, son_price) from "
                  "tbl_goods_son_handzr where sku_id=300101 and sub_sku_id=100604"),
            "饮料任选|2|凉茶|2.00|6.00");

  std::string first = SonContents();
  EXPECT_EQ(gateway::SyncTCSon(db_, log_).added, 0);
  EXPECT_EQ(SonContents(), first) << "a second pass gives the same contents";

  Exec("update tbl_goods_item set is_active=0 where sku_id=300103");
  gateway::SyncTCSon(db_, log_);
  EXPECT_EQ(ItemsOf("300103"), "0") << "a deactivated set meal loses its contents";
  EXPECT_EQ(ItemsOf("300101"), "6");
}

// Broken son_list texts cost only their own group or element; the pass goes on.
TEST_F(ExpansionTest, BrokenSonListsArePassedOver) {
  Exec("update tbl_combination_goods set son_list='not json' where combination_id=310101");
  Exec(
      "update tbl_combination_goods set son_list='{\"subSkuId\":100501}' where "
      "combination_id=310102");
  Exec("update tbl_combination_goods set son_list='[]' where combination_id=310103");
  // Three elements: one without subSkuId, one whose id is no number, one that is whole
  // apart from its missing sonPrice (taken as 0).
  Exec(
      "update tbl_combination_goods set son_list='[{\"id\":1,\"subGoodsName\":\"无\"},"
      "{\"id\":\"x\",\"subSkuId\":100602},{\"id\":7,\"subSkuId\":100604,\"subGoodsName\":\"凉茶\"},"
      "5]' "
      "where combination_id=310104");
  gateway::ExpansionCounts counts = gateway::SyncTCSon(db_, log_);
  EXPECT_EQ(ItemsOf("300101"), "1");
  EXPECT_EQ(Value("select concat_ws('|', sub_id, sub_sku_id, sub_goods_name, son_price, "
                  "convert_ratio) from "
                  "tbl_goods_son_handzr where sku_id=300101"),
            "7|100604|凉茶|0.00|0.00");
  EXPECT_EQ(ItemsOf("300102"), "7");
  EXPECT_EQ(counts.written, 11);
  EXPECT_EQ(counts.skipped, 5);  // two groups, the element without subSkuId, the bad id, the 5
  int logged = 0;
  for (const auto& line : pane_.lines) logged += line.find("已跳过") != std::string::npos;
  EXPECT_EQ(logged, 4) << "the refused insert is counted, the rest also logged";
}

// A practice's customer-request code survives the POS disabling it, removing it and
// bringing it back; its row is updated in place.
TEST_F(ExpansionTest, PracticesKeepTheirCodes) {
  Exec("delete from tbl_goods_practice_handzr");
  gateway::ExpansionCounts counts = gateway::SyncPractice(db_, log_);
  EXPECT_EQ(counts.written, 15);
  EXPECT_EQ(Value("select count(*) from tbl_goods_practice_handzr"), "15");
  EXPECT_EQ(Practice("60205"), "免味精|0||62|6205|0|0.00") << "disabled in the POS";
  EXPECT_EQ(Practice("60302"), "加肉|1||63|6302|1|8.00");
  EXPECT_EQ(Practice("60501"), "") << "practices of one dish are not customer requests";
  Exec("update tbl_goods_practice_handzr set handzr_code='777' where practice_item_id=60102");
  std::string row_id =
      Value("select id from tbl_goods_practice_handzr where practice_item_id=60102");

  Exec("set @sons = (select sons from tbl_goods_practice where id=61)");
  Exec("update tbl_goods_practice set sons=json_set(sons, '$[1].isActive', 0) where id=61");
  gateway::SyncPractice(db_, log_);
  EXPECT_EQ(Practice("60102"), "微辣|0|777|61|6102|0|0.00") << "disabled";

  Exec("update tbl_goods_practice set sons=json_remove(sons, '$[1]') where id=61");
  gateway::SyncPractice(db_, log_);
  EXPECT_EQ(Practice("60102"), "微辣|0|777|61|6102|0|0.00") << "removed";
  EXPECT_EQ(Practice("60101"), "不辣|1||61|6101|0|0.00");

  Exec(
      "update tbl_goods_practice set sons=json_set(@sons, '$[1].practiceItemName', '微微辣') where "
      "id=61");
  gateway::SyncPractice(db_, log_);
  EXPECT_EQ(Practice("60102"), "微微辣|1|777|61|6102|0|0.00") << "back, with its code";
  EXPECT_EQ(Value("select id from tbl_goods_practice_handzr where practice_item_id=60102"), row_id);
  EXPECT_EQ(Value("select count(*) from tbl_goods_practice_handzr"), "15");
}

TEST_F(ExpansionTest, BrokenSonsArePassedOver) {
  Exec("delete from tbl_goods_practice_handzr");
  Exec("update tbl_goods_practice set sons='[{\"id\":1' where id=61");
  Exec(
      "update tbl_goods_practice set sons='[{\"id\":9,\"practiceItemName\":\"无号\"},"
      "{\"id\":8,\"practiceItemId\":60299,\"practiceItemName\":\"新做法\"},"
      "{\"id\":7,\"practiceItemId\":60298,\"addPrice\":\"贵\"}]' where id=62");
  gateway::ExpansionCounts counts = gateway::SyncPractice(db_, log_);
  EXPECT_EQ(Value("select count(*) from tbl_goods_practice_handzr where practice_oldid=61"), "0");
  EXPECT_EQ(Practice("60299"), "新做法|1||62|8|0|0.00") << "a missing isActive counts as offered";
  EXPECT_EQ(Practice("60298"), "") << "an addPrice that is no number: the insert is refused";
  EXPECT_EQ(counts.written, 7);  // 60299 and the six of groups 63 and 64
  EXPECT_EQ(counts.skipped, 3);
}

}  // namespace
