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

// A code longer than the handhelds' field is accepted; the note says what they will show.
TEST(MapEditorMessages, CutNoticeSaysWhatTheHandheldsShow) {
  struct Case {
    const char* name;
    const char* hand_type;
    const char* group;
    const char* code;
    const char* notice;
  };
  const Case cases[] = {
      {"dish cut to 5", "ZR-09-6.03A", "GD", "1234567",
       "注意：手持机的菜品编码只有5位，手持机上将显示为12345"},
      {"fits", "ZR-09-6.03A", "GD", "12345", ""},
      {"fits once trimmed", "ZR-09-6.03A", "GD", " 123 ", ""},
      {"never half a character", "ZR-09-6.03A", "GD", "1宫保鸡丁",
       "注意：手持机的菜品编码只有5位，手持机上将显示为1宫保"},
      {"category of 2", "ZR-09-6.03A", "GT", "012",
       "注意：手持机的菜品类别编码只有2位，手持机上将显示为01"},
      {"customer request of 3", "ZR-09-6.03A", "RE", "1001",
       "注意：手持机的客户要求编码只有3位，手持机上将显示为100"},
      {"another handheld type", "ZR-10", "GD", "1234567", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(gateway::HandheldCutNotice(c.hand_type, c.group, G(c.code))), c.notice);
  }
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

// A code must fit the column whatever the server's SQL mode (a POS server without strict
// mode would cut it silently, and two cut codes could be one) and hold no control byte (it
// would split or stall the handhelds' records).
TEST_F(MapEditorTest, CodesAreCheckedAgainstTheColumnNotTheSqlMode) {
  Exec("set session sql_mode=''");
  gateway::MapItem dish = Item("GD", 0);
  const std::string forty(40, 'X');
  struct Case {
    const char* name;
    std::string code;
    const char* reason;
  };
  for (const Case& c :
       {Case{"41 characters", forty + "1", "有41个字符，超过了数据库映射编码列的40个字符"},
        Case{"CR LF", "X\r\nY", "含控制字符(0x0D)"},
        Case{"a CR alone, which trimming would empty", "\r", "含控制字符(0x0D)"},
        Case{"tab", "\tA", "含控制字符(0x09)"}, Case{"DEL", "A\x7f", "含控制字符(0x7F)"}}) {
    SCOPED_TRACE(c.name);
    gateway::EditResult refused = gateway::ChangeMapCode(db_, "GD", dish, c.code);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(ToUtf8(refused.message).find(c.reason), std::string::npos) << ToUtf8(refused.message);
    EXPECT_EQ(Code("GD", dish.old_id), "");
  }
  // 40 characters fit, Chinese ones too (80 GBK bytes).
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "GD", dish, forty).ok);
  EXPECT_EQ(Code("GD", dish.old_id), forty);
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "菜";
  EXPECT_TRUE(gateway::ChangeMapCode(db_, "GD", Item("GD", 1), G(chinese)).ok);
  EXPECT_EQ(Code("GD", Item("GD", 1).old_id), chinese);

  // Numbered codes longer than the column, or a prefix with a control byte: refused, and
  // nothing changed.
  const std::string held = Value("select count(*) from tbl_handzr_code where handzr_code<>''");
  for (const Case& c : {Case{"prefix of 40", forty, "有41个字符"},
                        Case{"prefix with LF", "A\n", "前缀编码：映射编码含控制字符(0x0A)"}}) {
    SCOPED_TRACE(c.name);
    gateway::EditResult refused =
        gateway::GenerateMapCodes(db_, "GD", CodeSource::kNumbered, "", "", c.code, "0");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(ToUtf8(refused.message).find(c.reason), std::string::npos) << ToUtf8(refused.message);
    EXPECT_EQ(Value("select count(*) from tbl_handzr_code where handzr_code<>''"), held);
  }
  // A POS code cut to something unusable passes over that item alone.
  Exec("update tbl_goods_item set goods_code='A-" + forty + "12345' where sku_id=100103");
  Exec("update tbl_goods_item set goods_code='B-7\r8' where sku_id=100104");
  gateway::EditResult made =
      gateway::GenerateMapCodes(db_, "GD", CodeSource::kPosCode, "-", "", "", "");
  ASSERT_TRUE(made.ok) << ToUtf8(made.message);
  ASSERT_EQ(made.passed_over.size(), 2u);
  EXPECT_NE(ToUtf8(made.passed_over[0]).find("有45个字符"), std::string::npos);
  EXPECT_NE(ToUtf8(made.passed_over[1]).find("控制字符(0x0D)"), std::string::npos);
  EXPECT_EQ(Code("GD", "100103"), "");
  EXPECT_EQ(Code("GD", "100104"), "");
  EXPECT_EQ(Code("GD", "100105"), "10105");
}

// Generation checks each code against every other of the group in memory, by the keys the
// server gives under the column's collation (letter case, trailing spaces, accents), and in
// batches: over two thousand dishes get unique codes, held ones passed over.
TEST_F(MapEditorTest, GeneratedCodesAreUniqueUnderTheCollationAcrossBatches) {
  Exec(
      "insert into tbl_goods_item(sku_id,sku_code,goods_id,goods_code,goods_name,goods_type) "
      "select 880000+seq,concat('SKU',880000+seq),880000+seq,concat('G',seq),concat('菜',seq),'2' "
      "from seq_1_to_2500");
  gateway::Logger log(::testing::TempDir() + "/map-editor-log", nullptr);
  gateway::SyncGoodsMap(db_, log);
  Exec("update tbl_handzr_code set handzr_code='' where group_type='GD'");
  // Held by three demo dishes: 1 and 3 in other spellings, 1000 at a batch's edge.
  Exec("update tbl_handzr_code set handzr_code='n1 ' where group_type='GD' and group_oldid=100101");
  Exec("update tbl_handzr_code set handzr_code='ń3' where group_type='GD' and group_oldid=100102");
  Exec(
      "update tbl_handzr_code set handzr_code='N1000' where group_type='GD' and "
      "group_oldid=100103");
  const int candidates = std::stoi(Value(
      "select count(*) from tbl_handzr_code b join tbl_goods_item a on a.sku_id=b.group_oldid "
      "where b.group_type='GD' and b.handzr_code='' and a.is_del=0 and a.is_active=1 and "
      "a.goods_type in ('1','2','3','9')"));
  ASSERT_GT(candidates, 2000);

  gateway::EditResult made =
      gateway::GenerateMapCodes(db_, "GD", CodeSource::kNumbered, "", "", "N", "0");
  ASSERT_TRUE(made.ok) << ToUtf8(made.message);
  EXPECT_EQ(made.changed, candidates);
  // Candidates in SKU order: 100104 takes N0, 100105 passes N1 by, 100106 passes N3 by.
  EXPECT_EQ(Code("GD", "100104"), "N0");
  EXPECT_EQ(Code("GD", "100105"), "N2");
  EXPECT_EQ(Code("GD", "100106"), "N4");
  EXPECT_EQ(Value("select concat(count(*), '|', count(distinct handzr_code)) from "
                  "tbl_handzr_code where group_type='GD' and handzr_code<>''"),
            std::to_string(candidates + 3) + "|" + std::to_string(candidates + 3));
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_type='GD' and "
                  "handzr_code in ('N1','N3','N1000')"),
            "3");

  // A POS source whose cut codes meet: the later dish waits, naming the earlier one.
  Exec("update tbl_handzr_code set handzr_code='' where group_type='GD' and group_oldid>=880000");
  Exec("update tbl_goods_item set goods_code='X-77' where sku_id=880001");
  Exec("update tbl_goods_item set goods_code='Y-77 ' where sku_id=882500");
  gateway::EditResult cut =
      gateway::GenerateMapCodes(db_, "GD", CodeSource::kPosCode, "-", "", "", "");
  ASSERT_TRUE(cut.ok) << ToUtf8(cut.message);
  EXPECT_EQ(cut.changed, 2499);
  ASSERT_EQ(cut.passed_over.size(), 1u);
  EXPECT_EQ(ToUtf8(cut.passed_over[0]), "菜2500: 映射编码77已被菜1(SKU880001)使用，不能重复! ");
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
