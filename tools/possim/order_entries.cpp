// Member checks of the cjcdCreate detail entries.
#include "order_entries.h"

#include <set>

#include "quantity.h"

namespace possim {
namespace {

// Decides which Fields getter checks a member.
enum class Kind { kString, kNumber, kArray };

struct Member {
  const char* name;
  Kind kind;
};

// The dish entry's members in the order the client writes them.
constexpr Member kDishMembers[] = {{"imagePath", Kind::kString},
                                   {"goodsAlias", Kind::kString},
                                   {"mnemonicCode", Kind::kString},
                                   {"goodsQty", Kind::kNumber},
                                   {"goodsCode", Kind::kString},
                                   {"goodsId", Kind::kString},
                                   {"goodsName", Kind::kString},
                                   {"saleUnit", Kind::kString},
                                   {"salesPrice", Kind::kNumber},
                                   {"goodsPayPrice", Kind::kNumber},
                                   {"skuId", Kind::kString},
                                   {"dataId", Kind::kString},
                                   {"standardNum", Kind::kNumber},
                                   {"relationDataId", Kind::kString},
                                   {"relationSkuId", Kind::kString},
                                   {"offlineCategoryId", Kind::kString},
                                   {"offlineCategoryName", Kind::kString},
                                   {"firstCategoryId", Kind::kString},
                                   {"firstCategoryName", Kind::kString},
                                   {"secondCategoryId", Kind::kString},
                                   {"secondCategoryName", Kind::kString},
                                   {"categoryId", Kind::kString},
                                   {"categoryName", Kind::kString},
                                   {"incomeSubjectId", Kind::kString},
                                   {"incomeSubjectName", Kind::kString},
                                   {"skuCode", Kind::kString},
                                   {"goodsType", Kind::kNumber},
                                   {"salesTaxRate", Kind::kNumber},
                                   {"isActive", Kind::kNumber},
                                   {"isDel", Kind::kNumber},
                                   {"isDiscount", Kind::kNumber},
                                   {"isRefundGoods", Kind::kNumber},
                                   {"isGift", Kind::kNumber},
                                   {"isModifyPrice", Kind::kNumber},
                                   {"ldStatus", Kind::kNumber},
                                   {"modifyPriceReason", Kind::kString},
                                   {"giveGoodsReason", Kind::kString},
                                   {"refundGoodsReason", Kind::kString},
                                   {"supplyGoodsType", Kind::kNumber},
                                   {"isPacking", Kind::kNumber},
                                   {"practiceJson", Kind::kArray},
                                   {"makeStatus", Kind::kNumber}};

// Members of each practiceJson element; CheckMembers checks all of them for every practice.
constexpr Member kPracticeMembers[] = {
    {"addPriceType", Kind::kNumber},    {"increaseAmount", Kind::kNumber},
    {"limitNumType", Kind::kNumber},    {"practiceId", Kind::kNumber},
    {"practiceItemId", Kind::kNumber},  {"practiceName", Kind::kString},
    {"practiceItemName", Kind::kString}};

// The set-meal entry's members possim books or checks; the others are kept as received.
constexpr const char* kSetMealStrings[] = {"goodsQty",
                                           "goodsId",
                                           "goodsCode",
                                           "goodsName",
                                           "skuId",
                                           "skuCode",
                                           "saleUnit",
                                           "salesPrice",
                                           "catId",
                                           "combineGoodsTotalCount",
                                           "combinationDiscountAmount"};
// Group members are all required as strings, the count among them too.
constexpr const char* kGroupStrings[] = {"combinationId", "combinationName",
                                         "combineGroupGoodsTotalCount"};
// Members of each sonList item, all required as strings, numeric-looking ones such as convertRatio
// and sonPrice too.
constexpr const char* kItemStrings[] = {"goodsType",    "subSkuId",     "subGoodsId",
                                        "subGoodsCode", "subGoodsName", "convertRatio",
                                        "sonPrice"};

// Calls the getter that matches each member's kind and drops the value. A missing member or one of
// the wrong kind is refused, and the first failure in table order is the one reported.
template <size_t N>
void CheckMembers(const Fields& fields, const Member (&members)[N]) {
  for (const Member& member : members) {
    if (member.kind == Kind::kString) fields.String(member.name);
    if (member.kind == Kind::kNumber) fields.Number(member.name);
    if (member.kind == Kind::kArray) fields.Array(member.name);
  }
}

// ("detailList", 2) gives "detailList[2]", the location used in refusal messages.
std::string Indexed(const std::string& where, size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

// Cuts a text to at most `limit` characters (UTF-8), as the column holds.
std::string CutCharacters(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) do not start a character, so they are not counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls at the lead byte of character limit+1. With limit 2 and "a中b": 'a' makes the
    // count 1, the lead byte of 中 makes it 2, its two continuation bytes are skipped, and at 'b'
    // (byte 4) the count equals 2, so "a中" is returned.
    if (count++ == limit) return text.substr(0, i);
  }
  return text;
}

OrderEntry ReadSetMeal(const Fields& entry) {
  // For set meals these members must all be strings, goodsQty and salesPrice included, unlike dish
  // entries where they are numbers.
  for (const char* name : kSetMealStrings) entry.String(name);
  OrderEntry result;
  result.set_meal = true;
  // Here dataId must be a number; ReadOrderEntries later requires its text to be digits.
  result.data_id = entry.Number("dataId");
  if (entry.Number("goodsType") != "4") throw Refusal("套餐类型无效：" + entry.Where("goodsType"));
  // Groups and their items are only checked; nothing from them is stored except through the raw
  // json.
  const Json& groups = entry.Array("combinationGoodsList");
  for (size_t g = 0; g < groups.size(); ++g) {
    Fields group(groups[g], Indexed(entry.Where("combinationGoodsList"), g));
    for (const char* name : kGroupStrings) group.String(name);
    const Json& items = group.Array("sonList");
    for (size_t i = 0; i < items.size(); ++i) {
      Fields item(items[i], Indexed(group.Where("sonList"), i));
      for (const char* name : kItemStrings) item.String(name);
    }
  }
  result.sku_id = entry.String("skuId");
  result.sku_code = entry.String("skuCode");
  result.goods_code = entry.String("goodsCode");
  result.goods_name = entry.String("goodsName");
  result.sale_unit = entry.String("saleUnit");
  result.category_id = entry.String("catId");
  // The quantity is normalised through thousandths, e.g. "1.50" becomes 1500 and then "1.5".
  result.quantity = MilliText(ParseMilli(entry.String("goodsQty"), entry.Where("goodsQty")));
  // The price must be decimal text and is stored as received, not normalised.
  if (!IsDecimal(entry.String("salesPrice")))
    throw Refusal("价格无效：" + entry.Where("salesPrice"));
  result.price = entry.String("salesPrice");
  // Set-meal entries always get goods type "4" and make status "0".
  result.goods_type = "4";
  result.make_status = "0";
  return result;
}

OrderEntry ReadDish(const Fields& entry) {
  // Every dish member is checked before any value, so a missing member is refused before a bad
  // type or status.
  CheckMembers(entry, kDishMembers);
  OrderEntry result;
  result.data_id = entry.String("dataId");
  result.relation_data_id = entry.String("relationDataId");
  result.sku_id = entry.String("skuId");
  result.sku_code = entry.String("skuCode");
  result.goods_code = entry.String("goodsCode");
  result.goods_name = entry.String("goodsName");
  result.sale_unit = entry.String("saleUnit");
  result.category_id = entry.String("categoryId");
  // Unlike set meals, the dish quantity is a JSON number, normalised the same way.
  result.quantity = MilliText(ParseMilli(entry.Number("goodsQty"), entry.Where("goodsQty")));
  result.price = entry.Number("salesPrice");
  // Only 2 (a dish) or 5 (an item of a set meal) is accepted.
  result.goods_type = entry.Number("goodsType");
  if (result.goods_type != "2" && result.goods_type != "5")
    throw Refusal("菜品类型无效：" + entry.Where("goodsType"));
  result.make_status = entry.Number("makeStatus");
  if (result.make_status != "0" && result.make_status != "5")
    throw Refusal("制作状态无效：" + entry.Where("makeStatus"));
  // An empty dataId is refused only after the type and status checks.
  if (result.data_id.empty()) throw Refusal("参数不能为空：" + entry.Where("dataId"));
  const Json& practices = entry.Array("practiceJson");
  std::string names;
  // Practice item names are joined with single spaces, e.g. "A" and "B" give "A B", and the result
  // is cut to 255 characters.
  for (size_t p = 0; p < practices.size(); ++p) {
    Fields practice(practices[p], Indexed(entry.Where("practiceJson"), p));
    CheckMembers(practice, kPracticeMembers);
    if (!names.empty()) names += ' ';
    names += practice.String("practiceItemName");
  }
  result.practice_text = CutCharacters(names, 255);
  return result;
}

}  // namespace

// Entries are read in list order; an entry with a combinationGoodsList member is a set meal and
// any other entry a dish.
std::vector<OrderEntry> ReadOrderEntries(const Json& list) {
  std::vector<OrderEntry> entries;
  // Only set meals read earlier are in this set, so a set-meal item must come after its set meal
  // in the list.
  std::set<long long> set_meals;
  for (size_t i = 0; i < list.size(); ++i) {
    Fields entry(list[i], Indexed("detailList", i));
    OrderEntry read = entry.Has("combinationGoodsList") ? ReadSetMeal(entry) : ReadDish(entry);
    // Keeps the entry as compact JSON text.
    read.json = list[i].dump();
    if (read.set_meal) {
      // Digits with at most 18 of them always fit a long long for stoll.
      if (!IsDigits(read.data_id) || read.data_id.size() > 18)
        throw Refusal("套餐流水号无效：" + entry.Where("dataId"));
      set_meals.insert(std::stoll(read.data_id));
    } else if (read.goods_type == "5") {
      // An item's relation "051" names the set-meal entry whose dataId is 51; a relation
      // that is not a number names the entry with dataId 0, as the client converts it.
      const std::string& relation = read.relation_data_id;
      long long key = IsDigits(relation) && relation.size() <= 18 ? std::stoll(relation) : 0;
      if (relation.empty() || !set_meals.count(key))
        throw Refusal("套餐明细找不到所属套餐：" + read.goods_name);
    }
    // Every accepted entry is kept, in list order.
    entries.push_back(std::move(read));
  }
  return entries;
}

}  // namespace possim
