// cjcdCreate against the real possim and the demo database: what each kind of dish line
// becomes in the body, the set-meal state across lines, the set-meal entry, and the golden
// bodies of a small and a mixed order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "exchange/gbk.h"
#include "integration/ordering/ordering_fixture.h"
#include "support/program_folder.h"

namespace ordering_test {
namespace {

using gateway::OrderCreationResult;

// Builds the practiceJson element the tests expect, with limitNumType fixed at 1; for example,
// Practice(0, 0, 601, 60101, "辣度", "不辣") is the customer request coded 001 as the database holds
// it.
Json Practice(int type, const Json& amount, long long group, long long item, const char* group_name,
              const char* item_name) {
  return Json{
      {"addPriceType", type},         {"increaseAmount", amount}, {"limitNumType", 1},
      {"practiceId", group},          {"practiceItemId", item},   {"practiceName", group_name},
      {"practiceItemName", item_name}};
}

// Collects one member from each entry as JSON text with dump(), so strings keep their quotes
// ("\"905071\"") and numbers do not ("1.5"). One vector comparison therefore checks both the value
// and its JSON type.
std::vector<std::string> Field(const std::vector<Json>& entries, const char* member) {
  std::vector<std::string> values;
  for (const auto& entry : entries) values.push_back(entry[member].dump());
  return values;
}

// Adds nothing to OrderingTest, so these tests share its possim, POS database, config, pane and
// Request/Record helpers.
class OrderCreationTest : public OrderingTest {};

// Each kind of dish line, posted to possim; the body possim received is checked.
TEST_F(OrderCreationTest, DishLines) {
  // One row of the table-driven test: the first record is the order header and the rest are dish
  // lines. The check receives the body possim received and the returned result.
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::function<void(const Json& body, const OrderCreationResult& result)> check;
  };
  // Each case is posted on its own; the loop below clears possim's request log and the pane before
  // each one.
  const Case cases[] = {
      {"no dish lines: an empty list is still sent",
       {Record("1003", "")},
       [](const Json& body, const OrderCreationResult& result) {
         // Even with no dish lines a body is posted, with an empty detailList; the failure comes
         // back in result.message, not from a missing post.
         EXPECT_EQ(body["detailList"], Json::array());
         EXPECT_FALSE(result.success);
         EXPECT_EQ(exchange::ToUtf8(result.message), "下单菜品不能为空");
       }},
      {"quantities: empty and zero are 1, decimals in their shortest form",
       {Record("1003", ""), Record("1003", "10201", ""), Record("1003", "10202", "0"),
        Record("1003", "10203", "1.5"), Record("1003", "10204", ".5"),
        Record("1003", "10205", "0002")},
       [](const Json& body, const OrderCreationResult& result) {
         // Traced quantities: "" and "0" both become 1, "1.5" stays 1.5, ".5" becomes 0.5, and
         // "0002" becomes 2, each sent as a JSON number.
         EXPECT_TRUE(result.success) << exchange::ToUtf8(result.message);
         auto dishes = DishEntries(body);
         EXPECT_EQ(Field(dishes, "goodsQty"),
                   (std::vector<std::string>{"1", "1", "1.5", "0.5", "2"}));
         // standardNum is expected to carry exactly the same value as goodsQty on every dish
         // entry.
         EXPECT_EQ(Field(dishes, "standardNum"), Field(dishes, "goodsQty"));
         // Plain dishes are goodsType 2 with an empty-string relationDataId; set-meal items
         // differ, as in SetMealOfThreeItems.
         EXPECT_EQ(Field(dishes, "goodsType"), (std::vector<std::string>(5, "2")));
         EXPECT_EQ(Field(dishes, "relationDataId"), (std::vector<std::string>(5, "\"\"")));
       }},
      {"practices: codes in the database's order, unknown and disabled codes dropped, free text",
       {Record("1003", ""), Record("1003", "10201", "1", "001002"),
        Record("1003", "10202", "1", "001999"), Record("1003", "10203", "1", "003"),
        Record("1003", "10204", "1", "少辣多醋", "", "1"), Record("1003", "10205", "1", "   ")},
       [](const Json& body, const OrderCreationResult&) {
         auto dishes = DishEntries(body);
         ASSERT_EQ(dishes.size(), 5u);
         // "001002" is read as the codes 001 and 002, giving 不辣 then 少油 in the database's order.
         // In "001999" only 001 survives, and "003" and a blank field give an empty array.
         Json no_chili = Practice(0, 0, 601, 60101, "辣度", "不辣");
         EXPECT_EQ(dishes[0]["practiceJson"],
                   Json::array({no_chili, Practice(0, 0, 602, 60202, "口味", "少油")}));
         EXPECT_EQ(dishes[1]["practiceJson"], Json::array({no_chili}));
         EXPECT_EQ(dishes[2]["practiceJson"], Json::array());
         // Free text on a line whose sixth record field is 1 becomes one custom practice:
         // addPriceType 1, increaseAmount -1, fixed ids 77778888 and 88889999, and the group name
         // 自定义.
         EXPECT_EQ(dishes[3]["practiceJson"],
                   Json::array({Practice(1, -1, 77778888, 88889999, "自定义", "少辣多醋")}));
         EXPECT_EQ(dishes[4]["practiceJson"], Json::array());
         // Only the free-text line, the one with 1 in its sixth record field, is expected to have
         // makeStatus 5; every other line has 0.
         EXPECT_EQ(Field(dishes, "makeStatus"),
                   (std::vector<std::string>{"0", "0", "0", "5", "0"}));
       }},
      {"line data ids: time key and line number",
       {Record("1003", "", "", "", "", "0", "09:05:07"), Record("1003", "10201"),
        Record("1003", "10202"), Record("1003", "10203")},
       [](const Json& body, const OrderCreationResult&) {
         EXPECT_EQ(Field(DishEntries(body), "dataId"),
                   (std::vector<std::string>{"\"905071\"", "\"905072\"", "\"905073\""}));
       }},
      {"dishes not found are left out; later lines keep their numbers; a blank code orders "
       "nothing, not a dish whose mapping code is unassigned",
       {Record("1003", ""), Record("1003", "10201"), Record("1003", "99999"),
        Record("1003", "88888"), Record("1003", "10203"), Record("1003", "")},
       [](const Json& body, const OrderCreationResult& result) {
         EXPECT_EQ(Field(DishEntries(body), "dataId"),
                   (std::vector<std::string>{"\"905071\"", "\"905074\""}));
         // Codes not found are listed in request order. The blank code on the last line is neither
         // sent nor named.
         EXPECT_EQ(result.dishes_not_found, (std::vector<std::string>{"99999", "88888"}));
         EXPECT_TRUE(result.success);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing both logs per case makes LastCreateBody and the pane counts below see only this
    // case's post and lines.
    possim_->Delete("/possim/requests");
    pane_.Clear();
    OrderCreationResult result = Create(Request(c.records));
    std::string body = LastCreateBody();
    ASSERT_FALSE(body.empty()) << "nothing was posted";
    c.check(Json::parse(body), result);
    // One log line per dish line, found or not.
    EXPECT_EQ(pane_.Matching("机001 台1003 号").size(), c.records.size() - 1);
    // The upload log line names the number of dish lines: records.size() minus the header,
    // including lines whose dish was not found.
    EXPECT_EQ(
        pane_.Matching("正在上传菜品...要上传的菜品数:" + std::to_string(c.records.size() - 1))
            .size(),
        1u);
  }
}

// The example of set meal 05 (工作午餐: three items in three groups, 58 against its price
// 48): one set-meal entry before its three items, a fourth line beginning a second one, a
// plain dish without relation; possim books the set meal and its items.
TEST_F(OrderCreationTest, SetMealOfThreeItems) {
  // Three lines with set-meal code 05 fill set meal 51 (three items), 10602 is a plain dish, and
  // the next 05 line starts a second set meal, 52. That gives 5 dish lines plus 2 set-meal
  // entries, 7 in all.
  OrderCreationResult result =
      Create(Request({Record("1003", ""), Record("1003", "10201", "", "", "05"),
                      Record("1003", "10501", "", "", "05"), Record("1003", "10404", "", "", "05"),
                      Record("1003", "10602"), Record("1003", "10201", "", "", "05")}));
  ASSERT_TRUE(result.success) << exchange::ToUtf8(result.message);
  Json body = Json::parse(LastCreateBody());
  const Json& list = body["detailList"];
  ASSERT_EQ(list.size(), 7u);
  std::vector<std::string> kinds;
  for (const auto& entry : list) kinds.push_back(entry["goodsType"].dump());
  // goodsType 4 marks a set-meal entry, 5 an item inside one, and 2 a plain dish; each set-meal
  // entry comes directly before its items.
  EXPECT_EQ(kinds, (std::vector<std::string>{"4", "5", "5", "5", "2", "4", "5"}));
  EXPECT_EQ(list[0]["dataId"], 51);
  EXPECT_EQ(list[5]["dataId"], 52);
  // The discount is the items' sum of 58 against the set meal's price of 48, so 58 − 48 = 10, sent
  // as a string.
  EXPECT_EQ(list[0]["combinationDiscountAmount"], "10");
  EXPECT_EQ(list[0]["combineGoodsTotalCount"], "3");
  EXPECT_EQ(list[0]["combineGoodsRequiredTotalCount"], "3");
  EXPECT_EQ(list[0]["skuId"], "300103");
  for (size_t i : {1, 2, 3}) {
    EXPECT_EQ(list[i]["relationDataId"], "051") << i;
    EXPECT_EQ(list[i]["relationSkuId"], "300103") << i;
  }
  EXPECT_EQ(list[4]["relationDataId"], "") << "a plain dish is no part of a set meal";
  EXPECT_EQ(list[4]["relationSkuId"], "");
  EXPECT_EQ(list[6]["relationDataId"], "052");

  // Reads back what possim booked. The set meal is data_id 51 and the dishes 905071 to 905074,
  // which leaves out the second set meal's item 905075, so five rows are expected.
  auto lines = pos_db_->Query(
      "SELECT data_id, relation_data_id, goods_name, goods_type, sales_price FROM tbl_order_detail "
      "WHERE order_no = 'ORD202612130001' AND data_id IN ('51', '905071', '905072', '905073', "
      "'905074') "
      "ORDER BY detail_id");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["goods_name"], "工作午餐");
  EXPECT_EQ(lines[0]["goods_type"], "4");
  EXPECT_EQ(lines[0]["sales_price"], "48.00");
  EXPECT_EQ(lines[1]["relation_data_id"], "051");
  // The price sits on the set-meal row (48.00); its items are booked at 0.00.
  EXPECT_EQ(lines[1]["sales_price"], "0.00") << "items are paid with their set meal";
  EXPECT_EQ(lines[4]["goods_name"], "可乐");
  EXPECT_EQ(lines[4]["goods_type"], "2");
}

// Set meal 02: every group with its items, a blank son_list as an empty group, the
// deleted group left out, and each item copied from its son_list element and goods row.
TEST_F(OrderCreationTest, SetMealEntryCarriesGroupsAndItems) {
  // A single line ordering set meal 02 is enough to get its full set-meal entry with every group.
  Create(Request({Record("1003", ""), Record("1003", "10101", "", "", "02")}));
  Json entry = SetMealEntries(Json::parse(LastCreateBody())).at(0);
  EXPECT_EQ(entry["goodsName"], "四人家庭欢聚套餐");
  EXPECT_EQ(entry["salesPrice"], "298.00");
  EXPECT_EQ(entry["convertRate"], "1");
  EXPECT_EQ(entry["combineGoodsTotalCount"], "7");
  // 12 + 38 + 58 + 48 + 22 + 58 + 4 × 2 = 244 against 298.
  EXPECT_EQ(entry["combinationDiscountAmount"], "-54");
  const Json& groups = entry["combinationGoodsList"];
  std::vector<std::string> names, counts;
  for (const auto& group : groups) {
    names.push_back(group["combinationName"]);
    counts.push_back(group["combineGroupGoodsTotalCount"]);
    // Each group's count is the size of its sonList, so the blank son_list group 赠品 shows "0" and
    // an empty list.
    EXPECT_EQ(group["combineGroupGoodsTotalCount"], std::to_string(group["sonList"].size()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"凉菜", "热菜", "汤品", "主食", "赠品"}));
  EXPECT_EQ(counts, (std::vector<std::string>{"2", "3", "1", "1", "0"}));
  // groups[3] is 主食 and its first item is rice. The expected object has every value as a string;
  // convertRatio 4 and sonPrice 2 are the 4 × 2 term in the sum above.
  const Json& rice = groups[3]["sonList"][0];
  Json expected = {{"goodsType", "5"},
                   {"categoryId", "1005"},
                   {"categoryName", "主食"},
                   {"eatNumber", "0"},
                   {"firstCategoryId", "0"},
                   {"firstCategoryName", ""},
                   {"foodWeight", "0"},
                   {"imgUrl", "/images/goods/10501.jpg"},
                   {"incomeSubjectId", "65"},
                   {"incomeSubjectName", "主食收入"},
                   {"mnemonicCode", "MF"},
                   {"offlineCategoryId", "1005"},
                   {"offlineCategoryName", "主食"},
                   {"secondCategoryId", "0"},
                   {"secondCategoryName", ""},
                   {"supplyGoodsType", "1"},
                   {"sortIndex", "1"},
                   {"goodsId", "7002"},
                   {"groupId", "88001"},
                   {"remark", ""},
                   {"source", "1"},
                   {"subSaleUnit", "碗"},
                   {"type", "1"},
                   {"isActive", "1"},
                   {"orgId", "880011"},
                   {"id", "3102041"},
                   {"skuId", "300102"},
                   {"subGoodsName", "米饭"},
                   {"combinationId", "310204"},
                   {"subSkuId", "100501"},
                   {"skuType", "1"},
                   {"bookId", "0"},
                   {"subGoodsId", "5501"},
                   {"brandId", "0"},
                   {"subGoodsCode", "10501"},
                   {"referencePrice", "2"},
                   {"plusSalePrice", "0"},
                   {"convertRatio", "4"},
                   {"sonPrice", "2"}};
  EXPECT_EQ(rice, expected);
}

// A set meal whose groups hold no items keeps only the lines of its own code; the next set
// meal begins at the first line with another code. A set meal that is not found sends
// neither itself nor its lines and is named.
TEST_F(OrderCreationTest, SetMealsWithoutItemsOrNotFound) {
  // Set meal 09 has no items, so only its two 09 lines point to it (091). The first 05 line starts
  // set meal 52 with its three lines, the 04 lines are dropped with their set meal, and 10602
  // stays a plain dish.
  OrderCreationResult result =
      Create(Request({Record("1003", ""), Record("1003", "10201", "", "", "09"),
                      Record("1003", "10202", "", "", "09"), Record("1003", "10201", "", "", "05"),
                      Record("1003", "10501", "", "", "05"), Record("1003", "10404", "", "", "05"),
                      Record("1003", "10603", "", "", "04"), Record("1003", "10608", "", "", "04"),
                      Record("1003", "10602")}));
  ASSERT_TRUE(result.success) << exchange::ToUtf8(result.message);
  EXPECT_EQ(result.set_meals_not_found, (std::vector<std::string>{"04"}));
  EXPECT_TRUE(result.dishes_not_found.empty());
  Json body = Json::parse(LastCreateBody());
  auto set_meals = SetMealEntries(body);
  ASSERT_EQ(set_meals.size(), 2u);
  EXPECT_EQ(set_meals[0]["dataId"], 91);
  EXPECT_EQ(set_meals[0]["combineGoodsTotalCount"], "0");
  EXPECT_EQ(set_meals[0]["combinationGoodsList"], Json::array());
  EXPECT_EQ(set_meals[1]["dataId"], 52);
  EXPECT_EQ(
      Field(DishEntries(body), "relationDataId"),
      (std::vector<std::string>{"\"091\"", "\"091\"", "\"052\"", "\"052\"", "\"052\"", "\"\""}));
  EXPECT_EQ(DishEntries(body).back()["goodsName"], "可乐");
}

// The statements of a set-meal line with a customer request and a plain dish line, in
// order, under both switch settings: mapping codes, or the POS's own codes (where the set
// meal is then not found, so its line's dish is not looked up).
TEST_F(OrderCreationTest, SendsTheDocumentedStatements) {
  // The statement texts are compared exactly, so the doubled spaces and leading spaces are part of
  // what is expected.
  const std::string kDish =
      " select a.*,b.handzr_code from tbl_goods_item a,tbl_handzr_code b  where "
      "a.sku_id=b.group_oldid and b.group_type='GD' ";
  const std::string kSetMeal =
      " select a.*,b.handzr_code  from tbl_goods_item a,tbl_handzr_code b  where "
      "a.sku_id=b.group_oldid and b.group_type='TC' ";
  const std::string kPractices =
      "select * from tbl_goods_practice_handzr where is_active=1  and handzr_code in ('001')";
  // With mapping codes the practice query runs first. Then set meal 05 is found by handzr_code,
  // its groups are read by sku_id and each item's goods row follows, and only after that are the
  // line's dish 10201 and the plain 10202 looked up.
  const std::vector<std::string> mapped = {
      kPractices,
      kSetMeal + " and b.handzr_code='05'",
      "select * from tbl_combination_goods where is_del=0 and sku_id='300103'",
      " select * from tbl_goods_item where sku_id='100201'",
      " select * from tbl_goods_item where sku_id='100501'",
      " select * from tbl_goods_item where sku_id='100404'",
      kDish + " and b.handzr_code='10201'",
      kDish + " and b.handzr_code='10202'"};
  // With the POS's own codes, set meal 05 is not found by sku_code, so no groups, item rows or
  // dish 10201 are queried; 10202 is looked up by sku_code.
  const std::vector<std::string> pos_codes = {kPractices, kSetMeal + " and a.sku_code='05'",
                                              kDish + " and a.sku_code='10202'"};
  for (int use_codes : {1, 0}) {
    SCOPED_TRACE(use_codes);
    config_.is_use_goods_code_set = use_codes;
    config_.is_use_tc_code_set = use_codes;
    // The open table is fetched before the observer is installed, so its statements are not part
    // of the compared list.
    gateway::OpenTable open = gateway::GetOpenTable(db_, config_, "1003");
    std::vector<std::string> sent;
    db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
    gateway::CjcdCreate(*pos_,
                        Request({Record("1003", ""), Record("1003", "10201", "", "001", "05"),
                                 Record("1003", "10202")}),
                        "001", "1003", open, gateway::Operator{kToken, "A001", "", "10001"});
    db_.SetStatementObserver(nullptr);
    EXPECT_EQ(sent, use_codes == 1 ? mapped : pos_codes);
  }
}

// The exact bytes posted for a small and a mixed order. KELMAR_REGENERATE_GOLDEN=1 writes
// the files anew; say in the commit why they changed.
TEST_F(OrderCreationTest, GoldenBodies) {
  struct Case {
    const char* file;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"small_order.json",
       {Record("1003", "", "", "", "", "0", "11:32:05"), Record("1003", "10201", "2", "001002"),
        Record("1003", "10501", "3")}},
      {"mixed_order.json",
       {Record("1003", "", "", "", "", "0", "12:01:30"), Record("1003", "10201", "1", "", "05"),
        Record("1003", "10501", "1", "", "05"), Record("1003", "10404", "1", "002", "05"),
        Record("1003", "10301", "1.5", "清蒸\"少盐\"", "", "1"),
        Record("1003", "39911", "", "001999"), Record("1003", "77777", "2")}},
  };
  // Any value of the variable, even an empty one, switches on regeneration; only its absence keeps
  // the files as they are.
  bool regenerate = std::getenv("KELMAR_REGENERATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Create(Request(c.records));
    std::string body = LastCreateBody();
    ASSERT_FALSE(body.empty());
    // Parsing without exceptions yields a discarded value for invalid JSON, so the quotes in
    // 清蒸"少盐" must come out escaped.
    ASSERT_FALSE(Json::parse(body, nullptr, false).is_discarded())
        << "quotes in names and requests stay JSON";
    std::string path =
        testing_support::SourceDir() + "/tests/integration/ordering/golden/" + c.file;
    // The file is written before it is read back, so a regenerating run always passes the
    // comparison. A trailing newline is added here and matched by body + "\n" below.
    if (regenerate) std::ofstream(path, std::ios::binary) << body << "\n";
    std::ifstream file(path, std::ios::binary);
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(body + "\n", golden.str()) << "regenerate with KELMAR_REGENERATE_GOLDEN=1";
  }
}

}  // namespace
}  // namespace ordering_test
