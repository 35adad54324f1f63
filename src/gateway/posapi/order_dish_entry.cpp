// Dish entries and practice lists of an order creation.
#include "gateway/posapi/order_dish_entry.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"

namespace gateway {
namespace {

using exchange::G;

// An empty text counts as all digits; PracticeList returns before calling this on empty text.
bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A practice keyed as free text on the handheld.
Json CustomPractice(const std::string& text) {
  // The ids and price values are fixed and the same for every custom practice; only
  // practiceItemName carries the keyed text.
  Json practice = Json::object();
  practice["addPriceType"] = 1;
  practice["increaseAmount"] = -1;
  practice["limitNumType"] = 1;
  practice["practiceId"] = 77778888;
  practice["practiceItemId"] = 88889999;
  practice["practiceName"] = JsonString(G("自定义"));
  practice["practiceItemName"] = JsonString(text);
  return practice;
}

Json StoredPractice(const RowView& row) {
  Json practice = Json::object();
  // JsonNumber throws PosValueError when a column holds no number and writes null when it is
  // empty; this holds for every numeric member here.
  practice["addPriceType"] = JsonNumber(row.Field("add_price_type"));
  practice["increaseAmount"] = JsonNumber(row.Field("add_price"));
  practice["limitNumType"] = 1;
  practice["practiceId"] = JsonNumber(row.Field("practice_id"));
  practice["practiceItemId"] = JsonNumber(row.Field("practice_item_id"));
  practice["practiceName"] = JsonString(row.Field("practice_name"));
  practice["practiceItemName"] = JsonString(row.Field("practice_item_name"));
  return practice;
}

}  // namespace

// Trims the requests, then either builds one custom practice or reads, in one cached statement,
// the stored practices named by the digit codes.
Json PracticeList(ResultCache& cache, const std::string& requests) {
  Json list = Json::array();
  std::string text = exchange::Trim(requests);
  if (text.empty()) return list;
  if (!AllDigits(text)) {
    list.push_back(CustomPractice(text));
    return list;
  }
  std::string pattern =
      "select * from tbl_goods_practice_handzr where is_active=1  and handzr_code in (";
  std::vector<std::string> codes;
  // Codes are cut at columns 1-3, 4-6, 7-9 and 10-12: "001002" gives '001' and '002', and any
  // digits after column 12 are ignored.
  for (size_t first = 1; first <= 10; first += 3) {
    std::string code = exchange::Trim(exchange::Columns(text, first, first + 2));
    if (code.empty()) continue;
    // One placeholder is added per code, so the pattern and codes stay paired for Sql. A code
    // given twice matches the same rows once, so it yields one practice per row, not two.
    pattern += codes.empty() ? "'{}'" : ",'{}'";
    codes.push_back(std::move(code));
  }
  pattern += ")";
  // The rows come back by reference from the cache, so the same statement within one request is
  // not run a second time.
  const Rows& rows = cache.Open(Sql(std::move(pattern), std::move(codes)));
  for (size_t i = 0; i < rows.size(); ++i) list.push_back(StoredPractice(RowView(rows, i)));
  return list;
}

std::optional<RowView> FindDish(const Config& config, const std::string& code, ResultCache& cache) {
  std::string pattern =
      " select a.*,b.handzr_code from tbl_goods_item a,tbl_handzr_code b  where "
      "a.sku_id=b.group_oldid and "
      "b.group_type='GD' ";
  // When is_use_goods_code_set is 1, the code is matched against the mapping code; otherwise it is
  // matched against the goods sku_code. In both cases a GD mapping row must exist.
  pattern += config.is_use_goods_code_set == 1 ? " and b.handzr_code='{}'" : " and a.sku_code='{}'";
  const Rows& rows = cache.Open(Sql(std::move(pattern), {code}));
  if (rows.IsEmpty()) return std::nullopt;
  // Several mapping rows for one code return several rows; the last row is the one used.
  return RowView(rows, rows.size() - 1);
}

Json DishEntry(const RowView& row, const DishLineValues& values) {
  auto text = [&](const char* column) { return JsonString(row.Field(column)); };
  auto number = [&](const char* column) { return JsonNumber(row.Field(column)); };
  Json entry = Json::object();
  entry["imagePath"] = text("img_url");
  entry["goodsAlias"] = text("goods_alias");
  entry["mnemonicCode"] = text("mnemonic_code");
  // goodsQty and standardNum both carry the line quantity, and salesPrice and goodsPayPrice both
  // carry the row's sales_price.
  entry["goodsQty"] = JsonQuantity(values.quantity);
  entry["goodsCode"] = text("goods_code");
  entry["goodsId"] = text("goods_id");
  entry["goodsName"] = text("goods_name");
  entry["saleUnit"] = text("sale_unit");
  entry["salesPrice"] = number("sales_price");
  entry["goodsPayPrice"] = number("sales_price");
  entry["skuId"] = text("sku_id");
  entry["dataId"] = JsonString(values.data_id);
  entry["standardNum"] = JsonQuantity(values.quantity);
  entry["relationDataId"] = JsonString(values.relation_data_id);
  entry["relationSkuId"] = JsonString(values.relation_sku_id);
  entry["offlineCategoryId"] = text("cat_id");
  entry["offlineCategoryName"] = text("cat_name");
  // The category levels here are fixed texts, not read from the row.
  entry["firstCategoryId"] = "0";
  entry["firstCategoryName"] = "";
  entry["secondCategoryId"] = "";
  entry["secondCategoryName"] = "";
  entry["categoryId"] = text("cat_id");
  entry["categoryName"] = text("cat_name");
  entry["incomeSubjectId"] = text("income_subject_id");
  entry["incomeSubjectName"] = text("income_subject_name");
  entry["skuCode"] = text("sku_code");
  // goodsType comes from the line (2, or 5 in a set meal), while supplyGoodsType below is the
  // row's own goods_type column.
  entry["goodsType"] = values.goods_type;
  entry["salesTaxRate"] = number("sales_tax_rate");
  entry["isActive"] = number("is_active");
  entry["isDel"] = number("is_del");
  entry["isDiscount"] = number("is_discount");
  entry["isRefundGoods"] = 0;
  entry["isGift"] = 0;
  entry["isModifyPrice"] = 0;
  entry["ldStatus"] = 0;
  entry["modifyPriceReason"] = "";
  entry["giveGoodsReason"] = "";
  entry["refundGoodsReason"] = "";
  entry["supplyGoodsType"] = number("goods_type");
  entry["isPacking"] = 0;
  entry["practiceJson"] = values.practices;
  entry["makeStatus"] = values.make_status;
  return entry;
}

}  // namespace gateway
