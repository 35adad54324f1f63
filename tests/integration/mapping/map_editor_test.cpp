// The mapping editor's actions on the demo restaurant after a synchronisation pass: single
// changes with the refusal of a code another item holds, batch generation by its rules
// without ever duplicating a code, and batch clearing by range. Rolled back afterwards.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/core/log.h"
#include "gateway/mapping/map_editor.h"
#include "gateway/mapping/map_sync.h"
#include "gateway/mapping/map_views.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;
using exchange::ToUtf8;
using gateway::ClearBasis;
using gateway::CodeSource;

class MapEditorTest : public testing_support::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    Exec("delete from tbl_handzr_code");
    Exec("update tbl_goods_practice_handzr set handzr_code=''");
    gateway::Logger log(::testing::TempDir() + "/map-editor-log", nullptr);
    gateway::SyncAllMaps(db_, log);
  }
  std::string Code(const std::string& type, const std::string& old_id) {
    return Value("select handzr_code from tbl_handzr_code where group_type='" + type +
                 "' and group_oldid=" + old_id);
  }
  // The mapping codes of a group's view in view order, joined by '|'.
  std::string Codes(const std::string& type) {
    gateway::ViewRows view = gateway::OpenMapView(db_, type);
    std::string joined;
    for (size_t row = 0; row < view.rows.size(); ++row)
      joined += (row ? "|" : "") + ToUtf8(view.Value(row, "handzr_code"));
    return joined;
  }
  gateway::MapItem Item(const std::string& type, size_t row) {
    return gateway::MapItemOf(gateway::OpenMapView(db_, type), row, type);
  }
};

TEST_F(MapEditorTest, ChangeRefusesACodeAnotherItemHolds) {
  gateway::MapItem first = Item("GD", 0), second = Item("GD", 1);
  EXPECT_EQ(ToUtf8(first.old_name), "拍黄瓜");
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "GD", first, "A1").ok);
  EXPECT_EQ(Code("GD", first.old_id), "A1");
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "GD", first, "A1").ok) << "its own code again";

  struct Case {
    const char* name;
    const char* code;
  };
  for (const Case& c : {Case{"same code", "A1"}, Case{"same under the collation", "a1 "}}) {
    SCOPED_TRACE(c.name);
    gateway::EditResult refused = gateway::ChangeMapCode(db_, "GD", second, c.code);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(ToUtf8(refused.message),
              std::string("映射编码") + c.code + "已被拍黄瓜(SKU100101)使用，不能重复! ");
    EXPECT_EQ(Code("GD", second.old_id), "");
  }
  // Another group may hold the same code; free text of any length is a code.
  gateway::MapItem table = Item("TB", 0);
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "TB", table, "A1").ok);
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "GD", second, G("长长的编码-X'1")).ok);
  EXPECT_EQ(Code("GD", second.old_id), "长长的编码-X'1");
  // An empty entry clears; an item that does not exist is refused.
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "GD", first, "").ok);
  EXPECT_EQ(Code("GD", first.old_id), "");
  gateway::MapItem missing = first;
  missing.old_id = "999999";
  EXPECT_FALSE(gateway::ChangeMapCode(db_, "GD", missing, "Z9").ok);

  // Reasons by type, code and id; customer requests by practice item.
  gateway::MapItem reason = Item("BR", 2);
  EXPECT_EQ(reason.old_code, "03");
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "BR", reason, "03").ok);
  EXPECT_FALSE(gateway::ChangeMapCode(db_, "BR", Item("BR", 0), "03").ok);
  EXPECT_EQ(Codes("BR"), "||03|");
  gateway::MapItem request = Item("RE", 0);
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "RE", request, "001").ok);
  gateway::EditResult held = gateway::ChangeMapCode(db_, "RE", Item("RE", 1), "001");
  EXPECT_FALSE(held.ok);
  EXPECT_NE(ToUtf8(held.message).find(ToUtf8(request.old_name)), std::string::npos);
}

TEST(MapEditorMessages, EmptyViewMessagesOfTheTabs) {
  using gateway::EditAction;
  EXPECT_EQ(ToUtf8(gateway::NoItemMessage("GD", EditAction::kChange)), "当前无菜品可编辑! ");
  EXPECT_EQ(ToUtf8(gateway::NoItemMessage("BR", EditAction::kChange)), "当前无退菜原因可编辑! ");
  EXPECT_EQ(ToUtf8(gateway::NoItemMessage("BR", EditAction::kGenerate)),
            "当前无退菜理由可批量生成映射编码! ");
  EXPECT_EQ(ToUtf8(gateway::NoItemMessage("GT", EditAction::kClear)),
            "当前无菜品类别可批量清空映射编码! ");
  EXPECT_EQ(gateway::NoItemMessage("XX", EditAction::kClear), "");
}

TEST_F(MapEditorTest, GenerationRulesAndNoDuplicates) {
  Exec("update tbl_goods_item set goods_code='A-1203' where sku_id=100101");
  Exec("update tbl_goods_item set goods_code='01-23.5' where sku_id=100102");
  gateway::EditResult made =
      gateway::GenerateMapCodes(db_, "GD", CodeSource::kPosCode, " - ", "", "", "");
  ASSERT_TRUE(made.ok) << ToUtf8(made.message);
  EXPECT_EQ(Code("GD", "100101"), "1203");
  EXPECT_EQ(Code("GD", "100102"), "23.5");
  EXPECT_EQ(Code("GD", "100103"), "10103") << "an after-text that does not occur keeps the code";
  EXPECT_EQ(made.changed, std::stoi(Value("select count(*) from tbl_handzr_code where "
                                          "group_type='GD' and handzr_code<>''")));
  gateway::EditResult again =
      gateway::GenerateMapCodes(db_, "GD", CodeSource::kSkuCode, "", "", "", "");
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.changed, 0) << "every dish has a code already";

  Exec("update tbl_handzr_code set handzr_code='' where group_type='GD' and group_oldid=100102");
  Exec("update tbl_goods_item set goods_code='01-23.5' where sku_id=100102");
  EXPECT_EQ(gateway::GenerateMapCodes(db_, "GD", CodeSource::kPosCode, "-", ".", "", "").changed,
            1);
  EXPECT_EQ(Code("GD", "100102"), "23");
  Exec("update tbl_handzr_code set handzr_code='' where group_type='GD' and group_oldid=100102");
  EXPECT_EQ(gateway::GenerateMapCodes(db_, "GD", CodeSource::kPosCode, "", "#", "", "").changed, 0)
      << "a before-text that does not occur leaves the rows alone";

  // A code another item holds is never given: dish 100102's goods code cut to 1203 is held.
  Exec("update tbl_goods_item set goods_code='B-1203' where sku_id=100102");
  gateway::EditResult clash =
      gateway::GenerateMapCodes(db_, "GD", CodeSource::kPosCode, "-", "", "", "");
  EXPECT_EQ(clash.changed, 0);
  ASSERT_EQ(clash.passed_over.size(), 1u);
  EXPECT_NE(ToUtf8(clash.passed_over[0]).find("已被拍黄瓜(SKU100101)使用"), std::string::npos);
  EXPECT_EQ(Code("GD", "100102"), "");
}

TEST_F(MapEditorTest, NumberedCodesSkipHeldNumbersAndRefuseABadStart) {
  Exec("update tbl_handzr_code set handzr_code='82' where group_type='TB' and group_oldid=210");
  gateway::EditResult bad =
      gateway::GenerateMapCodes(db_, "TB", CodeSource::kNumbered, "", "", "8", "1x");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(ToUtf8(bad.message), "起始编号必须是整数! ");
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_type='TB' and "
                  "handzr_code<>''"),
            "1");
  gateway::EditResult made =
      gateway::GenerateMapCodes(db_, "TB", CodeSource::kNumbered, "", "", "8", " 1 ");
  ASSERT_TRUE(made.ok) << ToUtf8(made.message);
  // Candidates in order of their table code: 1001 gets 81, 1002 skips the held 82.
  EXPECT_EQ(Code("TB", "201"), "81");
  EXPECT_EQ(Code("TB", "202"), "83");
  EXPECT_EQ(Code("TB", "210"), "82");
  EXPECT_EQ(Value("select count(*) - count(distinct handzr_code) from tbl_handzr_code where "
                  "group_type='TB'"),
            "0");
  // Customer requests only number; a blank start is 0.
  EXPECT_FALSE(gateway::GenerateMapCodes(db_, "RE", CodeSource::kPosCode, "", "", "", "").ok);
  EXPECT_TRUE(gateway::GenerateMapCodes(db_, "RE", CodeSource::kNumbered, "", "", "R", "").ok);
  EXPECT_EQ(Value("select concat_ws('|', count(*), count(distinct handzr_code), min(handzr_code), "
                  "sum(handzr_code='R14')) from tbl_goods_practice_handzr"),
            "15|15|R0|1");
}

TEST_F(MapEditorTest, ClearingByRangeIsATextComparison) {
  const char* codes[][2] = {{"201", "1"}, {"202", "10"}, {"203", "2"}, {"204", "3"}};
  for (auto& code : codes)
    Exec(std::string("update tbl_handzr_code set handzr_code='") + code[1] +
         "' where group_type='TB' and group_oldid=" + code[0]);
  gateway::EditResult cleared = gateway::ClearMapCodes(db_, "TB", ClearBasis::kMapCodes, "1", "2");
  ASSERT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.changed, 3);
  EXPECT_EQ(Code("TB", "204"), "3");
  EXPECT_EQ(Code("TB", "202"), "");

  Exec("update tbl_handzr_code set handzr_code='X' where group_type='TB' and group_oldid=205");
  EXPECT_EQ(gateway::ClearMapCodes(db_, "TB", ClearBasis::kPosCodes, "1005", "1005'").changed, 1)
      << "by the stored table code; the quote is a value";
  EXPECT_EQ(Code("TB", "204"), "3");
  EXPECT_TRUE(gateway::ClearMapCodes(db_, "TB", ClearBasis::kAll, "", "").ok);
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_type='TB' and "
                  "handzr_code<>''"),
            "0");
  EXPECT_FALSE(gateway::ClearMapCodes(db_, "RE", ClearBasis::kPosCodes, "1", "2").ok);
}

}  // namespace
