// The handheld data files of the demo restaurant, byte for byte against golden files with
// every code switch 0 and with every switch 1; the category filter with bound names; and
// failures that stop the run, are reported, and leave the old files whole. Every test runs
// in a transaction that is rolled back; the files go to a fresh program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/config.h"
#include "gateway/core/log.h"
#include "gateway/mapping/data_files.h"
#include "integration/database/test_database.h"
#include "support/program_folder.h"
#include "unit/driver/golden.h"

namespace {

using exchange::G;
using gateway::HandDataFile;

class LinesPane : public gateway::LogPane {
 public:
  bool IsEmpty() const override { return lines.empty(); }
  void AddLine(const std::string& line) override { lines.push_back(exchange::ToUtf8(line)); }
  std::vector<std::string> lines;
};

// Golden file of each data file (ASCII names in the source tree).
const char* GoldenName(HandDataFile file) {
  switch (file) {
    case HandDataFile::kCategories:
      return "categories.TXT";
    case HandDataFile::kDishes:
      return "dishes.TXT";
    case HandDataFile::kSetMeals:
      return "set_meals.TXT";
    case HandDataFile::kSetMealContents:
      return "set_meal_contents.TXT";
    case HandDataFile::kRequests:
      return "requests.TXT";
    case HandDataFile::kTables:
      return "tables.TXT";
    case HandDataFile::kReturnReasons:
      return "return_reasons.TXT";
    case HandDataFile::kGiftReasons:
      return "gift_reasons.TXT";
  }
  return "";
}

class DataFilesTest : public testing_support::DatabaseTest {
 protected:
  // The demo restaurant as the mapping synchronisation and the editor leave it: the demo's
  // dish, set-meal and request codes (sql/04_demo_mapping.sql), plus codes for categories
  // (1 to 9), tables (the table id), return reasons (code + 5) and gift reasons (code +
  // 20), the set-meal contents as the expansion writes them, one content of count
  // 1 at price 0, and one customer request without a code.
  void SetUp() override {
    DatabaseTest::SetUp();
    // The mapping is rebuilt inside the test's transaction, whatever earlier tests and
    // gateway starts (each runs a synchronisation) left: the demo's dish, set-meal and
    // request codes as sql/04_demo_mapping.sql gives them, then the fixture's own.
    Exec("delete from tbl_handzr_code where group_type in ('GD','TC','GT','TB','BR','GR')");
    Exec("delete from tbl_goods_practice_handzr");
    Exec(
        "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
        "handzr_code) select 'GD',sku_id,sku_code,goods_name,goods_code from tbl_goods_item "
        "where goods_type in ('1','2','3','9') and is_del=0 and is_active=1 order by sku_id");
    Exec(
        "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
        "handzr_code) select 'TC',sku_id,sku_code,goods_name,lpad(sku_id-300100,2,'0') from "
        "tbl_goods_item where goods_type in ('4','10') and is_del=0 order by sku_id");
    Exec(
        "insert into tbl_goods_practice_handzr(practice_oldid,practice_id1,goods_id,practice_id,"
        "practice_name,practice_item_id,practice_item_name,add_price_type,add_price,is_active,"
        "handzr_code) select p.id,s.element_id,p.goods_id,p.practice_id,p.practice_name,"
        "s.item_id,s.item_name,s.add_price_type,s.add_price,s.is_active,"
        "lpad(row_number() over (order by p.id,s.place),3,'0') from tbl_goods_practice p,"
        "json_table(p.sons,'$[*]' columns (place for ordinality,element_id bigint path '$.id',"
        "item_id bigint path '$.practiceItemId',item_name varchar(255) path "
        "'$.practiceItemName',add_price_type int path '$.addPriceType',add_price decimal(16,2) "
        "path '$.addPrice',is_active int path '$.isActive')) s where p.is_del=0 and "
        "p.goods_id=0 and trim(coalesce(p.sons,''))<>'' order by p.id,s.place");
    Exec(
        "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
        "handzr_code) select 'GT',category_id,category_code,category_name,"
        "cast(category_id-1000 as char) from tbl_goods_category where category_type=1 and "
        "category_level=3 order by category_id");
    Exec(
        "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
        "handzr_code) select 'TB',table_id,table_code,table_name,cast(table_id as char) from "
        "tbl_table_info order by table_id");
    Exec(
        "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
        "handzr_code) select if(dict_type_code='refundReason','BR','GR'),dictionary_type,"
        "dictionary_code,dictionary_name,cast(dictionary_code+if(dict_type_code='refundReason',"
        "5,20) as char) from tbl_group_dictionary order by id");
    Exec("delete from tbl_goods_son_handzr");
    Exec(
        "insert into tbl_goods_son_handzr(sku_id,sku_code,combination_id,combination_sort_index,"
        "com_type,sub_sku_id,sub_goods_code,sub_goods_sale_unit,son_price,convert_ratio) "
        "select c.sku_id,g.sku_code,c.combination_id,c.sort_index,c.com_type,s.sub_sku_id,"
        "s.sub_code,s.unit,s.price,s.ratio from tbl_combination_goods c join tbl_goods_item g "
        "on g.sku_id=c.sku_id, json_table(if(trim(c.son_list)='','[]',c.son_list),'$[*]' "
        "columns(place for ordinality,sub_sku_id bigint path '$.subSkuId',sub_code varchar(40) "
        "path "
        "'$.subGoodsCode',unit varchar(20) path '$.subSaleUnit',price decimal(16,2) path "
        "'$.sonPrice',ratio decimal(16,2) path '$.convertRatio')) s where c.is_del=0 and "
        "g.is_del=0 and g.is_active=1 and g.goods_type in ('4','10') order by c.sku_id,"
        "c.combination_id,s.place");
    Exec(
        "insert into tbl_goods_son_handzr(sku_id,sku_code,combination_id,combination_sort_index,"
        "com_type,sub_sku_id,sub_goods_code,sub_goods_sale_unit,son_price,convert_ratio) "
        "values(300103,'TC300103',310304,4,1,100602,'10602','瓶',0,1)");
    Exec("update tbl_goods_practice_handzr set handzr_code='' where practice_item_id=60203");
  }

  gateway::HandDataFilesResult Write(const gateway::Config& config,
                                     const std::vector<std::string>& categories = {}) {
    return gateway::WriteHandDataFiles(db_, config, folder_.path(), categories, log_);
  }
  std::string FileBytes(HandDataFile file) {
    std::string content;
    exchange::ReadFile(folder_.File("TXT/" + gateway::HandDataFileName(file)), content);
    return content;
  }
  // Dish codes (first 5 bytes) of the dishes file written with `categories` checked.
  std::vector<std::string> DishCodes(const std::vector<std::string>& categories) {
    std::vector<std::string> codes;
    for (const std::string& record :
         gateway::HandDataFileRecords(db_, config_, HandDataFile::kDishes, categories))
      codes.push_back(record.substr(0, 5));
    return codes;
  }

  gateway::Config config_;
  testing_support::ProgramFolder folder_;
  LinesPane pane_;
  gateway::Logger log_{folder_.File("Log"), &pane_};
};

TEST_F(DataFilesTest, GoldenFilesWithEverySwitchOffAndOn) {
  for (int use_codes : {0, 1}) {
    SCOPED_TRACE(use_codes);
    gateway::Config config;
    for (int gateway::Config::*key :
         {&gateway::Config::is_use_goods_code_set, &gateway::Config::is_use_tc_code_set,
          &gateway::Config::is_use_goods_typ_code_set, &gateway::Config::is_use_tbl_code_set,
          &gateway::Config::is_use_back_code_set, &gateway::Config::is_use_gift_code_set})
      config.*key = use_codes;
    gateway::HandDataFilesResult result = Write(config);
    ASSERT_TRUE(result.ok) << exchange::ToUtf8(result.error);
    ASSERT_EQ(result.written.size(), 8u);
    for (size_t i = 0; i < result.written.size(); ++i) {
      const gateway::HandDataFileCount& count = result.written[i];
      SCOPED_TRACE(GoldenName(count.file));
      EXPECT_EQ(count.file, gateway::kHandDataFiles[i]);
      EXPECT_EQ(count.path, folder_.File("TXT/" + gateway::HandDataFileName(count.file)));
      std::string bytes = FileBytes(count.file);
      exchange::Lines records = exchange::SplitLines(bytes);
      EXPECT_EQ(records.size(), count.records);
      EXPECT_GT(count.records, 0u);
      for (const std::string& record : records)
        EXPECT_EQ(record.size(), gateway::HandDataRecordWidth(count.file)) << record;
      struct stat info {};
      ASSERT_EQ(::stat(count.path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      testing_support::ExpectGolden(
          "unit/mapping/golden/codes" + std::to_string(use_codes) + "/" + GoldenName(count.file),
          bytes);
    }
  }
  EXPECT_TRUE(pane_.lines.empty());
}

// Every code switch 1: the handhelds get the fixture's mapping codes.
gateway::Config MappingCodes() {
  gateway::Config config;
  for (int gateway::Config::*key :
       {&gateway::Config::is_use_goods_code_set, &gateway::Config::is_use_tc_code_set,
        &gateway::Config::is_use_goods_typ_code_set, &gateway::Config::is_use_tbl_code_set,
        &gateway::Config::is_use_back_code_set, &gateway::Config::is_use_gift_code_set})
    config.*key = 1;
  return config;
}

TEST_F(DataFilesTest, LineEndsAndOtherControlBytesInNamesAndCodesNeverSplitARecord) {
  Exec("update tbl_goods_item set goods_name=concat('夫妻','\\n','肺片') where sku_id=100102");
  Exec("update tbl_goods_item set goods_name=concat('口水','\\0','鸡') where sku_id=100103");
  Exec(
      "update tbl_goods_category set category_name=concat('酒水','\\r\\n','饮料') "
      "where category_id=1006");
  Exec("update tbl_table_info set table_name=concat('大厅','\\r','2号') where table_id=202");
  Exec(
      "update tbl_group_dictionary set dictionary_name=concat('上菜','\\r\\n','太慢') "
      "where dict_type_code='refundReason' and dictionary_code='01'");
  Exec(
      "update tbl_goods_practice_handzr set practice_item_name=concat('不','\\n','辣') "
      "where practice_item_id=60101");
  Exec(
      "update tbl_handzr_code set handzr_code=concat('X','\\r\\n','Y') where group_type='GD' "
      "and group_oldid=100101");
  gateway::HandDataFilesResult result = Write(MappingCodes());
  ASSERT_TRUE(result.ok) << exchange::ToUtf8(result.error);
  std::string all;
  for (const gateway::HandDataFileCount& count : result.written) {
    SCOPED_TRACE(GoldenName(count.file));
    const std::string bytes = FileBytes(count.file);
    all += bytes;
    const exchange::Lines records = exchange::SplitLines(bytes);
    EXPECT_EQ(records.size(), count.records);
    for (const std::string& record : records) {
      EXPECT_EQ(record.size(), gateway::HandDataRecordWidth(count.file)) << record;
      for (unsigned char c : record) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int{c};
    }
  }
  for (const char* text :
       {"X  Y 01拍黄瓜", "夫妻 肺片", "口水 鸡", "酒水  饮料", "大厅 2号", "上菜  太慢", "不 辣"})
    EXPECT_NE(all.find(G(text)), std::string::npos) << text;
}

TEST_F(DataFilesTest, CodesThatItemsShareAreWarnedOfAndTheFilesWrittenAllTheSame) {
  // POS codes cut to their fields: every dish is SKU10, every category 01, every set meal TC.
  gateway::HandDataFilesResult result = Write(config_);
  ASSERT_TRUE(result.ok);
  std::string warnings;
  for (const std::string& warning : result.warnings) warnings += exchange::ToUtf8(warning) + "\n";
  EXPECT_EQ(result.warnings.size(), 3u) << warnings;
  for (const char* part :
       {"菜品类别表.TXT：多个菜品类别共用手持机编码", "IsUseGoodsTypCodeSet=1",
        "共用的编码：01(7个)\n", "菜品表.TXT：多个菜品共用手持机编码", "IsUseGoodsCodeSet=1",
        "共用的编码：SKU10(66个)\n", "菜品套餐表.TXT：多个套餐共用手持机编码", "IsUseTCCodeSet=1"})
    EXPECT_NE(warnings.find(part), std::string::npos) << part << "\n" << warnings;
  EXPECT_EQ(exchange::SplitLines(FileBytes(HandDataFile::kDishes)).size(), 66u);
  EXPECT_TRUE(pane_.lines.empty()) << "the caller logs the warnings";

  // The mapping codes are distinct; requests without a code (000) do not count, two requests
  // with one code do.
  EXPECT_TRUE(Write(MappingCodes()).warnings.empty());
  Exec("update tbl_goods_practice_handzr set handzr_code='' where practice_item_id=60102");
  EXPECT_TRUE(Write(MappingCodes()).warnings.empty());
  Exec("update tbl_goods_practice_handzr set handzr_code='003' where practice_item_id=60101");
  result = Write(MappingCodes());
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(exchange::ToUtf8(result.warnings[0])
                .find("客户要求表.TXT：多个客户要求共用手持机编码，手持机分不清它们。请给这些客户"
                      "要求各不相同的映射编码，手持机只收前3位"),
            std::string::npos)
      << exchange::ToUtf8(result.warnings[0]);
  EXPECT_NE(exchange::ToUtf8(result.warnings[0]).find("共用的编码：003(2个)"), std::string::npos);
}

TEST_F(DataFilesTest, CategoriesOfferedForDownload) {
  std::string names;
  for (const std::string& name : gateway::DownloadCategoryNames(db_))
    names += exchange::ToUtf8(name) + " ";
  EXPECT_EQ(names, "凉菜 热菜 海鲜 汤羹 主食 酒水饮料 特色小吃 ");
}

TEST_F(DataFilesTest, CheckedCategoriesAreBoundNames) {
  const std::vector<std::string> all = DishCodes({});
  const std::vector<std::string> cold = DishCodes({G("凉菜")});
  ASSERT_EQ(cold.size(), 10u);
  EXPECT_EQ(cold.front(), "SKU10");
  Exec("update tbl_goods_category set category_name='热''菜' where category_id=1002");
  Exec("update tbl_goods_item set cat_name='热''菜' where cat_id=1002");
  EXPECT_EQ(DishCodes({G("热'菜")}).size(), 16u);
  EXPECT_EQ(DishCodes({G("凉菜"), G("热'菜")}).size(), 26u);
  // A name that would widen the filter if pasted into the statement selects nothing.
  EXPECT_TRUE(DishCodes({G("凉菜') or ('1'='1")}).empty());
  EXPECT_TRUE(DishCodes({G("没有的类别")}).empty());
  EXPECT_EQ(DishCodes({}), all);
  // No category checked: every dish with a dish and a category mapping row.
  EXPECT_EQ(all.size(), 66u);
  Exec("delete from tbl_handzr_code where group_type='GT' and group_oldid=1001");
  EXPECT_EQ(DishCodes({}).size(), all.size() - cold.size());
  EXPECT_TRUE(DishCodes({G("凉菜")}).empty());
}

TEST_F(DataFilesTest, AFailedStatementStopsTheRunAndIsReported) {
  ASSERT_TRUE(Write(config_).ok);
  const std::string old_requests = FileBytes(HandDataFile::kRequests);
  // A dish and a set-meal code change; then the requests cannot be read.
  Exec("update tbl_goods_item set goods_name='拍黄瓜新' where sku_id=100101");
  Exec("update tbl_handzr_code set handzr_code='77' where group_type='TC' and group_oldid=300101");
  // A temporary table of this session hides the real one (and, unlike DDL on the real
  // table, keeps the test's transaction open).
  Exec("create temporary table tbl_goods_practice_handzr(x int)");
  gateway::HandDataFilesResult result = Write(config_);
  Exec("drop temporary table tbl_goods_practice_handzr");
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.written.size(), 4u) << "files 1 to 4 are written";
  EXPECT_NE(FileBytes(HandDataFile::kDishes).find(G("拍黄瓜新")), std::string::npos);
  EXPECT_EQ(FileBytes(HandDataFile::kRequests), old_requests) << "file 5 keeps its contents";
  std::string error = exchange::ToUtf8(result.error);
  EXPECT_NE(error.find("客户要求表.TXT"), std::string::npos) << error;
  ASSERT_FALSE(pane_.lines.empty());
  EXPECT_NE(pane_.lines.back().find("客户要求表.TXT"), std::string::npos);
}

TEST_F(DataFilesTest, AFileThatCannotBeWrittenIsReported) {
  // A folder where the set-meal file belongs: the rename over it fails.
  std::filesystem::create_directories(
      folder_.File("TXT/" + gateway::HandDataFileName(HandDataFile::kSetMeals)) + "/x");
  gateway::HandDataFilesResult result = Write(config_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.written.size(), 2u);
  EXPECT_NE(exchange::ToUtf8(result.error).find("菜品套餐表.TXT"), std::string::npos);
  EXPECT_FALSE(pane_.lines.empty());
  // No temporary file is left beside the data files.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.File("TXT")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
