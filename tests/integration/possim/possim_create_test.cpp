// cjcdCreate books what the POS received onto the open order, or nothing at all.
#include <functional>

#include "possim_fixture.h"

namespace possim_test {
namespace {

// Calls the base SetUp first, then fetches one staff token that every create body in these tests
// uses.
class CreateTest : public PossimTest {
 protected:
  void SetUp() override {
    PossimTest::SetUp();
    token_ = StaffToken();
  }

  // limitNumType is always 1. The callers vary only addPriceType and increaseAmount, for example
  // type 1 with -1 for the custom practice.
  static Json Practice(int type, double amount, long long id, long long item,
                       const std::string& name, const std::string& item_name) {
    return {{"addPriceType", type},
            {"increaseAmount", amount},
            {"limitNumType", 1},
            {"practiceId", id},
            {"practiceItemId", item},
            {"practiceName", name},
            {"practiceItemName", item_name}};
  }

  // The set-meal entry of 工作午餐 with its groups and items from the demo tables.
  Json SetMealEntry(long long data_id) {
    // Indexing [0] means the demo data must hold a goods row for sku 300103.
    auto goods = db_->Query("SELECT * FROM tbl_goods_item WHERE sku_id = 300103")[0];
    Json entry = {{"dataId", data_id},
                  {"goodsQty", "1"},
                  {"goodsId", goods["goods_id"]},
                  {"goodsCode", goods["goods_code"]},
                  {"goodsName", goods["goods_name"]},
                  {"skuId", goods["sku_id"]},
                  {"skuCode", goods["sku_code"]},
                  {"saleUnit", goods["sale_unit"]},
                  {"salesPrice", goods["sales_price"]},
                  {"catId", goods["cat_id"]},
                  {"goodsType", 4},
                  {"combinationDiscountAmount", "10"},
                  {"combineGoodsRequiredTotalCount", "3"},
                  {"combineGoodsTotalCount", "3"}};
    // Builds one group per combination row that is not deleted, ordered by id. Each element of
    // son_list becomes an item with goodsType "5". The six named members are copied as text:
    // string values as they are, any other kind through dump(), so the number 2 becomes "2".
    Json groups = Json::array();
    for (auto& row : db_->Query("SELECT * FROM tbl_combination_goods WHERE sku_id = 300103 AND "
                                "is_del = 0 ORDER BY id")) {
      Json items = Json::array();
      for (const auto& son : Json::parse(row["son_list"])) {
        Json item = {{"goodsType", "5"}};
        for (const char* name :
             {"subSkuId", "subGoodsId", "subGoodsCode", "subGoodsName", "convertRatio", "sonPrice"})
          item[name] = son[name].is_string() ? son[name].get<std::string>() : son[name].dump();
        items.push_back(item);
      }
      groups.push_back({{"combinationId", row["combination_id"]},
                        {"combinationName", row["combination_name"]},
                        {"combineGroupGoodsTotalCount", std::to_string(items.size())},
                        {"sonList", items}});
    }
    entry["combinationGoodsList"] = groups;
    return entry;
  }

  // Two dishes with practices, then 工作午餐 with its three items (set-meal code 03).
  Json MixedOrder() {
    Json spicy = Json::array(
        {Practice(0, 0, 601, 60102, "辣度", "微辣"), Practice(0, 0, 602, 60201, "口味", "少盐")});
    Json custom = Json::array({Practice(1, -1, 77778888, 88889999, "自定义", "不要蒜")});
    // The expected rows show which values land where. The two dishes carry goods type 2 and make
    // statuses 0 and 5. The set-meal head has data id 31, and its three items carry type 5 and
    // relation "031".
    return Json::array({DishEntry(*db_, "100201", 1.5, "905071", 2, "", spicy, 0),
                        DishEntry(*db_, "100202", 1, "905072", 2, "", custom, 5), SetMealEntry(31),
                        DishEntry(*db_, "100201", 1, "905073", 5, "031", Json::array(), 0),
                        DishEntry(*db_, "100501", 1, "905074", 5, "031", Json::array(), 0),
                        DishEntry(*db_, "100404", 1, "905075", 5, "031", Json::array(), 0)});
  }

  // Counts every line in the table, not just one order, so the refusal test notices a line booked
  // anywhere.
  std::string LineCount() { return db_->Value("SELECT COUNT(*) FROM tbl_order_detail"); }

  std::string token_;
};

TEST_F(CreateTest, BooksDishesPracticesAndSetMealsAsReceived) {
  Json entries = MixedOrder();
  Reply reply = possim_->PostJson("order/cjcdCreate",
                                  CreateBody(token_, "ORD202612130001", "B0001", "1003", entries));
  ASSERT_EQ(reply.json["success"], true) << reply.body;
  EXPECT_EQ(reply.json["msg"], "下单成功");
  EXPECT_EQ(reply.json["data"]["detailIds"].size(), 6u);
  // The 106 is the order's amount before this booking, the same value the refusal test expects to
  // stay.
  EXPECT_EQ(reply.json["data"]["orderTotalAmount"], "243.00");  // 106 + 1.5 × 38 + 32 + 48

  // The inner join drops any line without a stored entry, so six rows also show that every line
  // kept its entry. Ordering by detail_id relies on the lines being numbered in entry order.
  auto lines = db_->Query(
      "SELECT d.bill_no, d.data_id, d.relation_data_id, d.sku_id, d.goods_name, d.goods_qty, "
      "d.sales_price,"
      " d.goods_type, d.category_id, d.practice_text, d.make_status, d.ld_status, "
      "d.is_refund_goods, e.entry_json"
      " FROM tbl_order_detail d JOIN possim_order_entry e ON e.detail_id = d.detail_id"
      " WHERE d.order_no = 'ORD202612130001' ORDER BY d.detail_id");
  ASSERT_EQ(lines.size(), 6u);
  struct Expected {
    const char *data_id, *relation, *sku, *qty, *price, *type, *practices, *make;
  };
  // Set-meal items book a price of 0.00. Practice text joins the item names with a space, and the
  // custom practice with -1 still yields its text. The make status is booked as sent.
  const Expected expected[] = {
      {"905071", "", "100201", "1.500", "38.00", "2", "微辣 少盐", "0"},
      {"905072", "", "100202", "1.000", "32.00", "2", "不要蒜", "5"},
      {"31", "", "300103", "1.000", "48.00", "4", "", "0"},
      {"905073", "031", "100201", "1.000", "0.00", "5", "", "0"},
      {"905074", "031", "100501", "1.000", "0.00", "5", "", "0"},
      {"905075", "031", "100404", "1.000", "0.00", "5", "", "0"},
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(lines[i]["bill_no"], "B0001");
    EXPECT_EQ(lines[i]["data_id"], expected[i].data_id);
    EXPECT_EQ(lines[i]["relation_data_id"], expected[i].relation);
    EXPECT_EQ(lines[i]["sku_id"], expected[i].sku);
    EXPECT_EQ(lines[i]["goods_qty"], expected[i].qty);
    EXPECT_EQ(lines[i]["sales_price"], expected[i].price);
    EXPECT_EQ(lines[i]["goods_type"], expected[i].type);
    EXPECT_EQ(lines[i]["practice_text"], expected[i].practices);
    EXPECT_EQ(lines[i]["make_status"], expected[i].make);
    EXPECT_EQ(lines[i]["ld_status"], "1");
    EXPECT_EQ(lines[i]["is_refund_goods"], "0");
    // The entry as received, member order and kinds included.
    EXPECT_EQ(lines[i]["entry_json"], entries[i].dump());
  }
  EXPECT_EQ(lines[2]["category_id"], "2001");
  EXPECT_EQ(lines[0]["goods_name"], "宫保鸡丁");
}

// Each case changes a fresh valid body, and afterwards no line, no entry and no change to the
// total may be left. Some refusals come only after earlier entries were accepted, such as the
// unknown dish at index 4. Messages give the path of the offending member, or the received
// goodsName with the sent sku. Erasing index 2 removes the set-meal head, so the next item, sku
// 100201, has no head.
TEST_F(CreateTest, RefusesBadBodiesAndBooksNothing) {
  // Rebuilding through MixedOrder for every case keeps one case's change out of the next.
  auto body = [this](const std::function<void(Json&)>& change) {
    Json made = CreateBody(token_, "ORD202612130001", "B0001", "1003", MixedOrder());
    change(made);
    return made;
  };
  struct Case {
    const char* name;
    Json body;
    std::string msg;
  };
  const Case cases[] = {
      {"no entries", body([](Json& b) { b["detailList"] = Json::array(); }), "下单菜品不能为空"},
      {"missing quantity", body([](Json& b) { b["detailList"][0].erase("goodsQty"); }),
       "缺少参数：detailList[0].goodsQty"},
      {"quantity as text", body([](Json& b) { b["detailList"][1]["goodsQty"] = "1"; }),
       "参数类型错误：detailList[1].goodsQty应为数字"},
      {"practice without id",
       body([](Json& b) { b["detailList"][0]["practiceJson"][1].erase("practiceId"); }),
       "缺少参数：detailList[0].practiceJson[1].practiceId"},
      {"item without set meal", body([](Json& b) { b["detailList"].erase(2); }),
       "套餐明细找不到所属套餐：宫保鸡丁"},
      {"unknown dish after good ones", body([](Json& b) { b["detailList"][4]["skuId"] = "123"; }),
       "菜品不存在：米饭（123）"},
      {"set meal as a dish", body([](Json& b) { b["detailList"][1]["skuId"] = "300101"; }),
       "套餐不能作为单品下单：鱼香肉丝"},
      {"goods type 3", body([](Json& b) { b["detailList"][0]["goodsType"] = 3; }),
       "菜品类型无效：detailList[0].goodsType"},
      {"make status 1", body([](Json& b) { b["detailList"][0]["makeStatus"] = 1; }),
       "制作状态无效：detailList[0].makeStatus"},
      {"other table", body([](Json& b) { b["tableCode"] = "1006"; }), "桌台与订单不符：1006"},
      {"other bill", body([](Json& b) { b["billNo"] = "B0002"; }), "账单号与订单不符：B0002"},
      {"closed order", body([](Json& b) { b["orderNo"] = "ORD209901010001"; }),
       "订单不存在或已结账：ORD209901010001"},
      {"not create", body([](Json& b) { b["operateType"] = "update"; }),
       "不支持的操作类型：update"},
  };
  // The counts are read before the loop, so they cover all thirteen refusals together.
  std::string before = LineCount();
  std::string entries_before = db_->Value("SELECT COUNT(*) FROM possim_order_entry");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Reply reply = possim_->PostJson("order/cjcdCreate", test.body);
    EXPECT_EQ(reply.json["success"], false) << reply.body;
    EXPECT_EQ(reply.json["msg"], test.msg);
  }
  EXPECT_EQ(LineCount(), before);
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM possim_order_entry"), entries_before);
  EXPECT_EQ(
      db_->Value(
          "SELECT order_total_amount FROM tbl_order_master WHERE order_no = 'ORD202612130001'"),
      "106.00");
}

}  // namespace
}  // namespace possim_test
