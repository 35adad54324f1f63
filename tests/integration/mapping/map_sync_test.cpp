// The synchronisation pass and the mapping views on the demo restaurant: what a first and a
// second pass insert, what the POS changing its items does to the rows and codes, and what
// a failing read stops. Every test runs in a transaction that is rolled back.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/core/log.h"
#include "gateway/mapping/map_sync.h"
#include "gateway/mapping/map_views.h"
#include "integration/database/test_database.h"

namespace {

using exchange::ToUtf8;

class MapSyncTest : public testing_support::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The gateway's rows as a site has them before its first pass (the demo seeds some).
    Exec("delete from tbl_handzr_code");
    Exec("delete from tbl_goods_son_handzr");
    Exec("delete from tbl_goods_practice_handzr");
  }
  std::string MapRow(const std::string& type, const std::string& old_id) {
    return Value(
        "select concat_ws('|', group_oldcode, group_oldname, handzr_code) from "
        "tbl_handzr_code where group_type='" +
        type + "' and group_oldid=" + old_id);
  }
  // The column `column` of every row of a view, joined by '|', as UTF-8.
  static std::string Column(const gateway::ViewRows& view, const std::string& column) {
    std::string joined;
    for (size_t row = 0; row < view.rows.size(); ++row)
      joined += (row ? "|" : "") + ToUtf8(view.Value(row, column));
    return joined;
  }

  gateway::Logger log_{::testing::TempDir() + "/map-sync-log", nullptr};
};

TEST_F(MapSyncTest, FirstPassInsertsEveryActiveItemSecondPassNothing) {
  gateway::MapSyncCounts first = gateway::SyncAllMaps(db_, log_);
  EXPECT_EQ(first.categories.added, 7);  // level-3 dish categories, not 0108 (off), 0109 (deleted)
  EXPECT_EQ(first.dishes.added,
            std::stoi(Value("select count(*) from tbl_goods_item where goods_type in "
                            "('1','2','3','9') and is_del=0 and is_active=1")));
  EXPECT_EQ(first.set_meals.added, 3);  // not the deactivated 夏日冷饮套餐
  EXPECT_EQ(first.tables.added,
            std::stoi(Value("select count(*) from tbl_table_info where is_del=0 and is_active=1")));
  EXPECT_EQ(first.return_reasons.added, 4);
  EXPECT_EQ(first.gift_reasons.added, 3);
  EXPECT_EQ(first.set_meal_contents.written, 16);
  EXPECT_EQ(first.practices.written, 15);
  EXPECT_EQ(first.set_meal_contents.added, 16);
  EXPECT_EQ(first.practices.added, 15);
  std::string summary = ToUtf8(gateway::MapSyncSummary(first));
  EXPECT_EQ(summary.rfind("新增映射：菜品类别7 菜品", 0), 0u) << summary;
  EXPECT_NE(summary.find(" 套餐3 台位"), std::string::npos) << summary;
  EXPECT_NE(summary.find("退菜理由4 赠菜理由3；套餐明细16 客户要求15；失败语句0"),
            std::string::npos)
      << summary;
  EXPECT_EQ(MapRow("GT", "1002"), "0102|热菜|");
  EXPECT_EQ(MapRow("BR", "71 and group_oldcode='03'"), "03|客人不要了|");
  std::string rows = Value("select count(*) from tbl_handzr_code");

  gateway::MapSyncCounts second = gateway::SyncAllMaps(db_, log_);
  for (const auto* step : {&second.categories, &second.dishes, &second.set_meals, &second.tables,
                           &second.return_reasons, &second.gift_reasons}) {
    EXPECT_EQ(step->added, 0);
    EXPECT_EQ(step->failed, 0);
  }
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code"), rows);
  // Rebuilt and refreshed, but nothing new: the line says so.
  EXPECT_EQ(second.set_meal_contents.written, 16);
  EXPECT_EQ(second.set_meal_contents.added, 0);
  EXPECT_EQ(second.practices.added, 0);
  EXPECT_EQ(ToUtf8(gateway::MapSyncSummary(second)), "新增映射：无；失败语句0");

  // A new customer request and a new dish of a set meal are counted as new.
  Exec(
      "update tbl_goods_practice set sons=concat(trim(trailing ']' from rtrim(sons)), "
      "',{\"id\":6199,\"practiceItemId\":60199,\"practiceItemName\":\"加葱\"}]') where id=61");
  Exec(
      "update tbl_combination_goods set son_list=concat(trim(trailing ']' from rtrim(son_list)), "
      "',{\"id\":3101019,\"subSkuId\":100101,\"subGoodsName\":\"拍黄瓜\"}]') where "
      "combination_id=310101");
  gateway::MapSyncCounts third = gateway::SyncAllMaps(db_, log_);
  EXPECT_EQ(third.practices.added, 1);
  EXPECT_EQ(third.set_meal_contents.added, 1);
  EXPECT_NE(ToUtf8(gateway::MapSyncSummary(third)).find("；套餐明细1 客户要求1；"),
            std::string::npos);
}

// Categories and tables are refreshed on every pass, their codes kept; dishes keep their
// rows while the POS has them switched off, and come back with their codes.
TEST_F(MapSyncTest, PosChangesKeepRowsAndCodes) {
  gateway::SyncAllMaps(db_, log_);
  Exec("update tbl_handzr_code set handzr_code='02' where group_type='GT' and group_oldid=1002");
  Exec("update tbl_handzr_code set handzr_code='T1' where group_type='TB' and group_oldid=201");
  Exec("update tbl_handzr_code set handzr_code='77' where group_type='GD' and group_oldid=100101");
  Exec(
      "update tbl_goods_category set category_name='热菜类', category_code='0199' where "
      "category_id=1002");
  Exec("update tbl_table_info set table_name='大厅一号', is_active=0 where table_id=201");
  Exec(
      "update tbl_goods_item set is_active=0, sku_code='SKU-NEW', goods_name='新名' where "
      "sku_id=100101");
  gateway::SyncAllMaps(db_, log_);
  EXPECT_EQ(MapRow("GT", "1002"), "0199|热菜类|02");
  EXPECT_EQ(MapRow("TB", "201"), "1001|大厅一号|T1") << "refreshed though inactive";
  EXPECT_EQ(MapRow("GD", "100101"), "SKU100101|拍黄瓜|77") << "dishes are not refreshed";
  EXPECT_EQ(Column(gateway::OpenGoods(db_), "sku_id").find("100101"), std::string::npos);
  EXPECT_EQ(Column(gateway::OpenTable(db_), "table_id").find("201|"), std::string::npos);

  Exec("update tbl_goods_item set is_active=1 where sku_id=100101");
  gateway::SyncAllMaps(db_, log_);
  gateway::ViewRows goods = gateway::OpenGoods(db_);
  ASSERT_FALSE(goods.rows.empty());
  EXPECT_EQ(ToUtf8(goods.Value(0, "sku_id")), "100101");
  EXPECT_EQ(ToUtf8(goods.Value(0, "handzr_code")), "77") << "back with its old code";
  EXPECT_EQ(ToUtf8(goods.Value(0, "sku_code")), "SKU-NEW") << "the view reads the POS";
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_type='GD' and "
                  "group_oldid=100101"),
            "1");
}

TEST_F(MapSyncTest, EmptyCategoryTableAndReusedReasonCode) {
  Exec("delete from tbl_goods_category");
  gateway::SyncAllMaps(db_, log_);
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_type='GT'"), "0");
  EXPECT_NE(Value("select count(*) from tbl_handzr_code where group_type='GD'"), "0")
      << "the pass goes on with the dishes";

  // A reason deleted and created again with the same code keeps its one old row.
  Exec(
      "update tbl_group_dictionary set is_del=1 where dict_type_code='refundReason' and "
      "dictionary_code='03'");
  Exec(
      "insert into tbl_group_dictionary (dictionary_type, dictionary_code, dictionary_name, "
      "dict_type_code, sort_index, is_del, is_active) values (79, '03', '不想要了', "
      "'refundReason', 9, 0, 1)");
  gateway::MapSyncCounts counts = gateway::SyncAllMaps(db_, log_);
  EXPECT_EQ(counts.return_reasons.added, 0);
  EXPECT_EQ(Value("select concat_ws('|', count(*), group_oldid, group_oldname) from "
                  "tbl_handzr_code where group_type='BR' and group_oldcode='03'"),
            "1|71|客人不要了");
}

// A read that fails stops the pass, and nothing of it is kept: neither the rows of the
// steps before it nor the set-meal contents.
TEST_F(MapSyncTest, AFailingReadStopsThePassAndKeepsNothing) {
  gateway::SyncTCSon(db_, log_);
  std::string contents = Value("select count(*) from tbl_goods_son_handzr");
  ASSERT_EQ(contents, "16");
  std::string failing = "from tbl_combination_goods";
  db_.SetStatementObserver([&](const std::string& text) {
    if (text.find(failing) != std::string::npos) throw gateway::DatabaseError("read failed");
  });
  EXPECT_THROW(gateway::SyncAllMaps(db_, log_), gateway::DatabaseError);
  EXPECT_EQ(Value("select count(*) from tbl_goods_son_handzr"), contents)
      << "the contents of the last pass stay";
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code"), "0")
      << "the rows the pass inserted before the failing read are undone";

  failing = "select table_id,table_code,table_name from tbl_table_info";
  EXPECT_THROW(gateway::SyncAllMaps(db_, log_), gateway::DatabaseError);
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code"), "0");
  db_.SetStatementObserver(nullptr);
  EXPECT_NO_THROW(gateway::SyncAllMaps(db_, log_)) << "the lock was given back";
}

TEST_F(MapSyncTest, ViewsNumberTheirRowsAndShowTheMappingCode) {
  gateway::SyncAllMaps(db_, log_);
  Exec("update tbl_handzr_code set handzr_code='02' where group_type='GT' and group_oldid=1002");
  gateway::ViewRows types = gateway::OpenMapView(db_, "GT");
  EXPECT_EQ(Column(types, "XH"), "1|2|3|4|5|6|7");
  EXPECT_EQ(Column(types, "category_code"), "0101|0102|0103|0104|0105|0106|0107");
  EXPECT_EQ(Column(types, "handzr_code"), "|02|||||");
  ASSERT_EQ(types.grid.size(), 3u);
  EXPECT_STREQ(types.grid[1].caption, "映射类别编码");

  EXPECT_EQ(Column(gateway::OpenMapView(db_, "BR"), "dictionary_code"), "01|02|03|04");
  EXPECT_EQ(Column(gateway::OpenMapView(db_, "GR"), "dictionary_code"), "001|002|003");
  EXPECT_EQ(Column(gateway::OpenMapView(db_, "TC"), "sku_id"), "300101|300102|300103");
  EXPECT_EQ(gateway::OpenMapView(db_, "RE").rows.size(), 15u);

  gateway::ViewRows contents = gateway::OpenGoodsSon(db_, "300101");
  ASSERT_EQ(contents.rows.size(), 6u);
  EXPECT_EQ(Column(contents, "combination_sort_index"), "1|1|2|3|4|4");
  EXPECT_EQ(ToUtf8(contents.Shown(0, "com_type")), "固定");
  EXPECT_EQ(ToUtf8(contents.Shown(5, "com_type")), "可选");
  EXPECT_THROW(gateway::OpenMapView(db_, "XX"), gateway::DatabaseError);
}

}  // namespace
