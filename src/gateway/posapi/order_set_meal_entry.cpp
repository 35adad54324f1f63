// Set-meal entries of an order creation, with exact amounts in ten-thousandths.
#include "gateway/posapi/order_set_meal_entry.h"

#include <charconv>
#include <cstdlib>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/mapping/set_meal_expansion.h"

namespace gateway {
namespace {

using exchange::G;

// A member of an entry: copied from a column of its row, or a fixed text.
struct Copied {
  // The member name written into the POS object.
  const char* member;
  const char* column;  // null: `fixed`
  // Used only when `column` is null. When both are null the member becomes a JSON null
  // placeholder, which the caller later overwrites (convertRate, goodsType).
  const char* fixed;
};

// The set meal's own members down to isPacking, after dataId and goodsQty, in the order
// the POS knows them (the odd spellings are the POS's own member names).
constexpr Copied kSetMealMembers[] = {{"bookId", "book_id", nullptr},
                                      {"brandId", "brand_id", nullptr},
                                      {"catCode", "cat_code", nullptr},
                                      {"catId", "cat_id", nullptr},
                                      {"catName", "cat_name", nullptr},
                                      {"categoryId", "cat_id", nullptr},
                                      {"categoryName", "cat_name", nullptr},
                                      {"combineType", nullptr, "1"},
                                      {"controlStore", nullptr, "0"},
                                      {"convertRate", nullptr, nullptr},  // decimal text, below
                                      {"createBy", "create_by", nullptr},
                                      {"create_time", "create_time", nullptr},
                                      {"deductionOfInventor", nullptr, "0"},
                                      {"departKey", "depart_key", nullptr},
                                      {"eatNumber", "eat_number", nullptr},
                                      {"exitPicture", nullptr, "0"},
                                      {"firstCategoryId", nullptr, "0"},
                                      {"firstCategoryName", nullptr, ""},
                                      {"foodEstimateCost", "food_estimate_cost", nullptr},
                                      {"foodWeight", "food_weight", nullptr},
                                      {"goodsAlias", "goods_alias", nullptr},
                                      {"goodsCode", "goods_code", nullptr},
                                      {"goodsId", "goods_id", nullptr},
                                      {"goodsName", "goods_name", nullptr},
                                      {"goodsType", nullptr, nullptr},  // the number 4, below
                                      {"grade", nullptr, ""},
                                      {"groupId", "group_id", nullptr},
                                      {"imgUrl", "img_url", nullptr},
                                      {"incomeSubjectId", "income_subject_id", nullptr},
                                      {"incomeSubjectName", "income_subject_name", nullptr},
                                      {"isActive", "is_active", nullptr},
                                      {"isAppletShelves", nullptr, "0"},
                                      {"isDel", "is_del", nullptr},
                                      {"isDiscount", "is_discount", nullptr},
                                      {"isOtherShelves", nullptr, "0"},
                                      {"isPersonalDish", nullptr, "0"},
                                      {"isPosShelves", nullptr, "1"},
                                      {"isPracticeRequire", nullptr, "0"},
                                      {"isScreenShelves", nullptr, "0"},
                                      {"isShelfLife", nullptr, "0"},
                                      {"isSoldOut", nullptr, "0"},
                                      {"isStdUnit", nullptr, "1"},
                                      {"isTagRequire", nullptr, "0"},
                                      {"isWeight", nullptr, "0"},
                                      {"mallPrice", nullptr, "-1"},
                                      {"mallVipPrice", nullptr, "-1"},
                                      {"maxSaleQty", nullptr, "-1"},
                                      {"minSaleQty", nullptr, "1"},
                                      {"mnemonicCode", "mnemonic_code", nullptr},
                                      {"offlineCategoryId", nullptr, "0"},
                                      {"offlineCategoryName", nullptr, ""},
                                      {"orgId", "org_id", nullptr},
                                      {"packingCharge", nullptr, "-1"},
                                      {"proPrice", nullptr, "-1"},
                                      {"prompt", "prompt", nullptr},
                                      {"remark", "remark", nullptr},
                                      {"saleRatNum", nullptr, "0"},
                                      {"saleStdRateNum", nullptr, "0"},
                                      {"saleUnit", "sale_unit", nullptr},
                                      {"saleUnitId", "sale_unit_id", nullptr},
                                      {"salesPrice", "sales_price", nullptr},
                                      {"salesTaxRate", nullptr, "0"},
                                      {"salesTaxRateId", nullptr, "0"},
                                      {"scene", "scene", nullptr},
                                      {"secondCategoryIde", nullptr, "0"},
                                      {"secondCategoryId", nullptr, ""},
                                      {"sellSeparately", nullptr, "1"},
                                      {"shelfLifeDays", nullptr, "0"},
                                      {"shelfType", nullptr, "2"},
                                      {"skuCode", "sku_code", nullptr},
                                      {"skuId", "sku_id", nullptr},
                                      {"soldOutCombineConvertRate", nullptr, "-1"},
                                      {"sortIndex", "sort_index", nullptr},
                                      {"specialPrice", "special_price", nullptr},
                                      {"specialPrice2", "special_price2", nullptr},
                                      {"specialPrice3", "special_price3", nullptr},
                                      {"specialPrice4", "special_price4", nullptr},
                                      {"specialPrice5", "special_price5", nullptr},
                                      {"specialPrice6", "special_price6", nullptr},
                                      {"specs", "specs", nullptr},
                                      {"spuType", "spu_type", nullptr},
                                      {"stdUnit", "std_unit", nullptr},
                                      {"stdUnitId", "std_unit_id", nullptr},
                                      {"supplyCatNam", "supply_cat_name", nullptr},
                                      {"supplyGoodsType", "goods_type", nullptr},
                                      {"updateBy", "update_by", nullptr},
                                      {"updateTime", "update_time", nullptr},
                                      {"vipPrice", "vip_price", nullptr},
                                      {"wdPrice", "wd_price", nullptr},
                                      {"wmPrice", "wm_price", nullptr},
                                      {"wmVipPrice", "wm_vip_price", nullptr},
                                      {"ztPrice", "zt_price", nullptr},
                                      {"ztVipPrice", "zt_vip_price", nullptr},
                                      {"imagePathe", "img_url", nullptr},
                                      {"modifyPricee", nullptr, "0"},
                                      {"isRefundGoods", nullptr, "0"},
                                      {"isGift", nullptr, "0"},
                                      {"isModifyPrice", nullptr, "0"},
                                      {"ldStatus", nullptr, "0"},
                                      {"modifyPriceReason", nullptr, ""},
                                      {"giveGoodsReason", nullptr, ""},
                                      {"refundGoodsReason", nullptr, ""},
                                      {"isPacking", nullptr, "0"}};

// A group row's members before its count and after it.
constexpr Copied kGroupHead[] = {{"bookId", "book_id", nullptr},
                                 {"brandId", "brand_id", nullptr},
                                 {"comType", "com_type", nullptr},
                                 {"combinationId", "combination_id", nullptr},
                                 {"combinationName", "combination_name", nullptr}};
// Copied after combineGroupGoodsTotalCount has been set on the group.
constexpr Copied kGroupTail[] = {{"createBy", "create_by", nullptr},
                                 {"createTime", "create_time", nullptr},
                                 {"goodsId", "goods_id", nullptr},
                                 {"groupId", "group_id", nullptr},
                                 {"id", "id", nullptr},
                                 {"isDel", "is_del", nullptr},
                                 {"isRepeat", "is_repeat", nullptr},
                                 {"maxChoice", "max_choice", nullptr},
                                 {"minChoice", "min_choice", nullptr},
                                 {"orgId", "org_id", nullptr},
                                 {"remark", "remark", nullptr},
                                 {"skuId", "sku_id", nullptr},
                                 {"sortIndex", "sort_index", nullptr},
                                 {"source", "source", nullptr},
                                 {"updateBy", "update_by", nullptr},
                                 {"updateTime", "update_time", nullptr}};

// An item's members from its goods row (empty texts when the item has none).
constexpr Copied kItemHead[] = {{"goodsType", nullptr, "5"},
                                {"categoryId", "cat_id", nullptr},
                                {"categoryName", "cat_name", nullptr},
                                {"eatNumber", nullptr, "0"},
                                {"firstCategoryId", nullptr, "0"},
                                {"firstCategoryName", nullptr, ""},
                                {"foodWeight", "is_weight", nullptr},
                                {"imgUrl", "img_url", nullptr},
                                {"incomeSubjectId", "income_subject_id", nullptr},
                                {"incomeSubjectName", "income_subject_name", nullptr},
                                {"mnemonicCode", "mnemonic_code", nullptr},
                                {"offlineCategoryId", "cat_id", nullptr},
                                {"offlineCategoryName", "cat_name", nullptr},
                                {"secondCategoryId", nullptr, "0"},
                                {"secondCategoryName", nullptr, ""},
                                {"supplyGoodsType", "goods_type", nullptr}};

// The members every item copies from its son_list element, in this order.
constexpr const char* kItemCopied[] = {
    "sortIndex",     "goodsId",      "groupId",       "remark",       "source",
    "subSaleUnit",   "type",         "isActive",      "orgId",        "id",
    "skuId",         "subGoodsName", "combinationId", "subSkuId",     "skuType",
    "bookId",        "subGoodsId",   "brandId",       "subGoodsCode", "referencePrice",
    "plusSalePrice", "convertRatio", "sonPrice"};

// Writes each listed member into `object` in table order. A member with a column gets the row's
// field. With `row` null, every column member becomes "", which is how an item without a goods row
// is filled. Assignment replaces any existing member, so a later call or assignment can overwrite
// placeholders.
template <size_t N>
void CopyMembers(Json& object, const Copied (&members)[N], const RowView* row) {
  for (const Copied& m : members) {
    if (m.column == nullptr) {
      // A member without column or fixed text holds its place; the caller fills it.
      object[m.member] = m.fixed != nullptr ? Json(m.fixed) : Json();
    } else {
      object[m.member] = row != nullptr ? JsonString(row->Field(m.column)) : Json("");
    }
  }
}

// The element's member as text (UTF-8); an item without it cannot be sent.
std::string ItemMember(const nlohmann::json& item, const char* key) {
  // Throws PosValueError naming the key whenever JsonMemberText does not deliver the member's
  // text.
  std::string text;
  if (!JsonMemberText(item, key, text)) throw PosValueError(G("套餐明细缺少 ") + key);
  return text;
}

// One item of a group, and its price times its ratio in ten-thousandths.
Json ItemObject(ResultCache& cache, const nlohmann::json& element, long long& value) {
  // Non-object elements are refused before any statement runs.
  if (!element.is_object()) throw PosValueError(G("套餐明细不是对象"));
  // The sku id from the element is converted to GBK before it is placed into the statement text.
  const Rows& goods = cache.Open(Sql(" select * from tbl_goods_item where sku_id='{}'",
                                     {exchange::ToGbk(ItemMember(element, "subSkuId"))}));
  // Price and ratio are both in ten-thousandths, so their product is in hundred-millionths.
  long long price = TenThousandths(ItemMember(element, "sonPrice"));
  long long ratio = TenThousandths(ItemMember(element, "convertRatio"));
  long long product = 0;
  // The multiplication is checked so that an oversized price times ratio throws instead of
  // wrapping.
  if (__builtin_mul_overflow(price, ratio, &product)) throw PosValueError(G("套餐明细金额过大"));
  // Scales the product back to ten-thousandths, rounding half away from zero. For example,
  // sonPrice "12.5" (125000) times convertRatio "2" (20000) gives 2500000000; adding 5000 and
  // dividing by 10000 gives 250000, which is 25. Likewise 1 × 5000 gives (5000+5000)/10000 = 1,
  // and −5000 gives −1.
  value = (product + (product < 0 ? -5000 : 5000)) / 10000;
  Json item = Json::object();
  std::optional<RowView> first;
  // Only the first goods row is used. With none, the head members get empty texts and the fixed
  // ones keep their fixed values.
  if (!goods.IsEmpty()) first.emplace(goods, 0);
  CopyMembers(item, kItemHead, first ? &*first : nullptr);
  // Every key in kItemCopied is required, so an element lacking any one of them makes the whole
  // entry throw.
  for (const char* key : kItemCopied) item[key] = ItemMember(element, key);
  return item;
}

}  // namespace

// Parses an optional sign, integer digits and decimals by hand, so no locale or floating point is
// involved. Up to four decimals are kept, the fifth decides rounding, and later ones are skipped.
// The sign is applied last, so rounding goes away from zero. For example, "-1.23456" keeps 2345,
// rounds up on the '6', and gives −12346.
long long TenThousandths(const std::string& text) {
  std::string trimmed = exchange::Trim(text);
  const char* p = trimmed.c_str();
  // The sign is read before it is skipped. A '+' is accepted and ignored.
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long whole = 0, fraction = 0;
  int digits = 0, decimals = 0;
  bool round_up = false;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (whole > 99999999999999LL) throw PosValueError(G("数值过大：") + trimmed);
    whole = whole * 10 + (*p - '0');
  }
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p, ++decimals) {
      // Decimals beyond the fifth are still consumed, so "2.500049" is accepted and gives 25000.
      if (decimals < 4) fraction = fraction * 10 + (*p - '0');
      if (decimals == 4) round_up = *p >= '5';
    }
  }
  // Refuses trailing characters (including inner spaces) and texts with no digit at all, such as
  // "", "-" or ".". ".5" (5000) and "5." (50000) are accepted.
  if (*p != '\0' || digits + decimals == 0) throw PosValueError(G("不是数字：") + trimmed);
  // Pads short fractions. For example, "1.5" has fraction 5 with one decimal, which becomes 5000,
  // so the result is 15000.
  for (int i = decimals; i < 4; ++i) fraction *= 10;
  // The rounding unit is added to the whole value, so a carry works. For example, "0.99995" gives
  // 9999 + 1 = 10000.
  long long value = whole * 10000 + fraction + (round_up ? 1 : 0);
  return negative ? -value : value;
}

std::string DecimalText(long long ten_thousandths) {
  bool negative = ten_thousandths < 0;
  // Negating through unsigned arithmetic also handles the most negative value, whose magnitude has
  // no signed counterpart.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(ten_thousandths)
                                          : static_cast<unsigned long long>(ten_thousandths);
  std::string text = std::to_string(magnitude / 10000);
  unsigned long long fraction = magnitude % 10000;
  if (fraction != 0) {
    // Adding 10000 and dropping the leading 1 pads the fraction to four digits. For example, 1
    // becomes "10001" and then "0001", and trailing zeros are then cut. −25000 gives fraction
    // 5000, then "5000", then "5", so the text is "-2.5". 1 gives "0.0001", and 0 gives "0"
    // without a sign.
    std::string decimals = std::to_string(fraction + 10000).substr(1);
    while (decimals.back() == '0') decimals.pop_back();
    text += "." + decimals;
  }
  return negative ? "-" + text : text;
}

// Joins goods rows with their TC-type mapping rows. The code is matched against the mapping code
// when is_use_tc_code_set is 1, and against the goods sku_code otherwise.
std::optional<RowView> FindSetMeal(const Config& config, const std::string& code,
                                   ResultCache& cache) {
  std::string pattern =
      " select a.*,b.handzr_code  from tbl_goods_item a,tbl_handzr_code b  where "
      "a.sku_id=b.group_oldid and "
      "b.group_type='TC' ";
  pattern += config.is_use_tc_code_set == 1 ? " and b.handzr_code='{}'" : " and a.sku_code='{}'";
  const Rows& rows = cache.Open(Sql(std::move(pattern), {code}));
  if (rows.IsEmpty()) return std::nullopt;
  // When several rows match, the last one the statement returned is used.
  return RowView(rows, rows.size() - 1);
}

// Fills the set meal's members, then one group object per undeleted combination row, with its
// items parsed from son_list. The item values are summed so that the discount can be set once
// every group is built.
SetMealEntry BuildSetMealEntry(ResultCache& cache, const RowView& set_meal,
                               const std::string& relation_data_id) {
  SetMealEntry result;
  Json& entry = result.entry;
  entry = Json::object();
  long long data_id = 0;
  const char* end = relation_data_id.data() + relation_data_id.size();
  // Any id text that is empty or not entirely digits gives dataId 0. For example, "051" gives 51,
  // while "5a", " 5" and "+5" give 0. An out-of-range id also leaves 0, since from_chars then
  // stores nothing.
  if (std::from_chars(relation_data_id.data(), end, data_id).ptr != end || relation_data_id.empty())
    data_id = 0;
  entry["dataId"] = data_id;
  entry["goodsQty"] = "1";
  // This runs after dataId and goodsQty. Its null placeholders for convertRate and goodsType are
  // overwritten on the next two lines.
  CopyMembers(entry, kSetMealMembers, &set_meal);
  // Normalises the rate through ten-thousandths, so "1.50" becomes "1.5". An empty or non-numeric
  // convert_rate throws PosValueError.
  entry["convertRate"] = DecimalText(TenThousandths(set_meal.Field("convert_rate")));
  entry["goodsType"] = 4;

  long long items_value = 0;
  Json groups_list = Json::array();
  // Groups are taken in the order the statement returns them. Deleted rows are left out by
  // is_del=0.
  const Rows& group_rows =
      cache.Open(Sql("select * from tbl_combination_goods where is_del=0 and sku_id='{}'",
                     {set_meal.Field("sku_id")}));
  for (size_t row = 0; row < group_rows.size(); ++row) {
    RowView groups(group_rows, row);
    Json group = Json::object();
    CopyMembers(group, kGroupHead, &groups);
    Json sons = Json::array();
    std::string son_list = groups.Field("son_list");
    // A blank son_list gives a count of "0" and an empty sonList, and adds nothing to the totals.
    if (!exchange::Trim(son_list).empty()) {
      nlohmann::json elements = nlohmann::json::parse(exchange::ToUtf8(son_list), nullptr, false);
      if (elements.is_discarded() || !elements.is_array())
        throw PosValueError(G("套餐明细不是JSON数组：分组") + groups.Field("combination_id"));
      // The total counts every element of the array. Each element is then checked by ItemObject,
      // which throws for the whole entry on a bad one.
      result.item_total += static_cast<int>(elements.size());
      for (const auto& element : elements) {
        long long value = 0;
        sons.push_back(ItemObject(cache, element, value));
        items_value += value;
      }
      // The count is sent as text, like the other counts in the entry.
      group["combineGroupGoodsTotalCount"] = std::to_string(elements.size());
    } else {
      group["combineGroupGoodsTotalCount"] = "0";
    }
    CopyMembers(group, kGroupTail, &groups);
    group["sonList"] = std::move(sons);
    groups_list.push_back(std::move(group));
  }
  long long price = TenThousandths(set_meal.Field("sales_price"));
  // Items value minus the set meal's sales_price. For example, items worth 25 and 15 (400000)
  // against a price of "30" (300000) give "10". A price above the items' sum gives a negative
  // text.
  entry["combinationDiscountAmount"] = DecimalText(items_value - price);
  // The required count and the total count are both the item total of all groups.
  entry["combineGoodsRequiredTotalCount"] = std::to_string(result.item_total);
  entry["combineGoodsTotalCount"] = std::to_string(result.item_total);
  entry["combinationGoodsList"] = std::move(groups_list);
  return result;
}

}  // namespace gateway
