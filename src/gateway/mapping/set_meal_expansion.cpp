// Expansion of son_list and sons into the gateway's set-meal and practice tables.
#include "gateway/mapping/set_meal_expansion.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"

namespace gateway {
namespace {

using exchange::G;
using exchange::ToGbk;

// The JSON array of a son_list or sons column (GBK text from the connection), or null with
// the reason when it is none.
bool ParseArray(const std::string& gbk, nlohmann::json& array, std::string& reason) {
  array = nlohmann::json::parse(exchange::ToUtf8(gbk), nullptr, false);
  if (array.is_discarded()) {
    reason = G("不是有效的JSON");
    return false;
  }
  if (!array.is_array()) {
    reason = G("不是JSON数组");
    return false;
  }
  return true;
}

// A member as GBK text; `missing` when the element lacks it.
std::string Member(const nlohmann::json& element, const char* key, const char* missing = "") {
  std::string text;
  return JsonMemberText(element, key, text) ? ToGbk(text) : std::string(missing);
}

// An amount with four decimal places in plain notation without trailing zeros ("2.5",
// "18"); a missing member is 0. A member that is no number is passed on as its own text
// (a null one as empty text), unchanged: the insert then fails in the server's hands and
// the item is passed over.
std::string Amount(const nlohmann::json& element, const char* key) {
  std::string text = Member(element, key, "0");
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) return text;
  char out[64];
  std::snprintf(out, sizeof out, "%.4f", std::round(value * 10000.0) / 10000.0);
  std::string shortest = out;
  while (shortest.back() == '0') shortest.pop_back();
  if (shortest.back() == '.') shortest.pop_back();
  return shortest == "-0" ? "0" : shortest;
}

// Runs one insert or update of an expansion. One the server refuses (a member that is no
// number where a number belongs) is passed over; a lost connection ends the pass, whose
// earlier work went with the transaction.
bool RunElement(Database& db, const Sql& sql) {
  try {
    db.Execute(sql);
    return true;
  } catch (const DatabaseError& error) {
    if (EndsTransaction(error)) throw;
    return false;
  }
}

void Count(ExpansionCounts& counts, bool ok) {
  ++(ok ? counts.written : counts.skipped);
}

}  // namespace

bool JsonMemberText(const nlohmann::json& object, std::string_view key, std::string& text) {
  text.clear();
  if (!object.is_object()) return false;
  auto member = object.find(std::string(key));
  if (member == object.end()) return false;
  switch (member->type()) {
    case nlohmann::json::value_t::string:
      text = member->get<std::string>();
      break;
    case nlohmann::json::value_t::boolean:
      text = member->get<bool>() ? "1" : "0";
      break;
    case nlohmann::json::value_t::null:
      break;
    case nlohmann::json::value_t::number_float:
      // The shortest text that reads back as the number; 38.00 in the POS's JSON is 38.
      text = member->dump();
      if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
      break;
    default:
      text = member->dump();
  }
  return true;
}

ExpansionCounts SyncTCSon(Database& db, Logger& log) {
  ExpansionCounts counts;
  // The old contents go only together with the new ones: a failure or a crash half-way
  // leaves the contents of the last pass, never set meals without contents.
  Transaction rebuild(db);
  // What the last pass held, to tell the contents that are new: a dish of a group of a set
  // meal, by its element id.
  std::set<std::string> before;
  {
    Query old(db);
    old.Open(" select sku_id,combination_id,sub_sku_id,sub_id from tbl_goods_son_handzr ");
    for (old.First(); !old.Eof(); old.Next())
      before.insert(old.Field("sku_id") + "|" + old.Field("combination_id") + "|" +
                    old.Field("sub_sku_id") + "|" + old.Field("sub_id"));
  }
  db.Execute(" delete from tbl_goods_son_handzr ");
  Query groups(db);
  groups.Open(
      " select "
      "a.combination_id,a.combination_name,a.son_list,a.sort_index,a.com_type,a.min_choice,a.max_"
      "choice, "
      "a.sku_id,a.goods_id,a.is_repeat, "
      "b.sku_code,b.goods_code,b.goods_name,b.sale_unit,b.sale_unit_id,"
      "b.sales_price from tbl_combination_goods a,tbl_goods_item b  where a.sku_id=b.sku_id and "
      "a.is_del=0 and "
      "b.is_del=0 and b.is_active=1 and b.goods_type in ('4','10')  order by "
      "a.sku_id,a.combination_id,a.sort_index");
  for (groups.First(); !groups.Eof(); groups.Next()) {
    std::string son_list = groups.Field("son_list");
    if (exchange::Trim(son_list).empty()) continue;
    std::string where =
        G("套餐") + groups.Field("sku_code") + G(" 分组") + groups.Field("combination_id");
    nlohmann::json items;
    std::string reason;
    if (!ParseArray(son_list, items, reason)) {
      log.WriteLog(Logger::kNormal, G("套餐明细") + reason + G("，已跳过：") + where);
      ++counts.skipped;
      continue;
    }
    std::vector<std::string> group_values = {
        groups.Field("sku_id"),         groups.Field("sku_code"),
        groups.Field("goods_id"),       groups.Field("goods_code"),
        groups.Field("goods_name"),     groups.Field("sale_unit"),
        groups.Field("sale_unit_id"),   groups.Field("sales_price"),
        groups.Field("combination_id"), groups.Field("combination_name"),
        groups.Field("sort_index"),     groups.Field("com_type"),
        groups.Field("min_choice"),     groups.Field("max_choice"),
        groups.Field("is_repeat")};
    for (size_t i = 0; i < items.size(); ++i) {
      const nlohmann::json& item = items[i];
      std::string sub_sku_id;
      if (!JsonMemberText(item, "subSkuId", sub_sku_id)) {
        log.WriteLog(Logger::kNormal, G("套餐明细第") + std::to_string(i + 1) +
                                          G("项缺少subSkuId，已跳过：") + where);
        ++counts.skipped;
        continue;
      }
      std::string element_id = Member(item, "id", "0");
      std::string identity = groups.Field("sku_id") + "|" + groups.Field("combination_id") + "|" +
                             ToGbk(sub_sku_id) + "|" + element_id;
      std::vector<std::string> values = group_values;
      for (std::string value :
           {element_id, ToGbk(sub_sku_id), Member(item, "subGoodsId", "0"),
            Member(item, "subGoodsCode"), Member(item, "subGoodsName"), Member(item, "subSaleUnit"),
            Amount(item, "referencePrice"), Amount(item, "sonPrice"), Amount(item, "plusSalePrice"),
            Member(item, "skuType", "0"), Amount(item, "convertRatio")})
        values.push_back(std::move(value));
      bool inserted = RunElement(
          db,
          Sql(" insert into tbl_goods_son_handzr(sku_id,sku_code,goods_id,goods_code,goods_name, "
              "goods_sale_unit,goods_sale_unit_id,goods_sale_price, "
              "combination_id,combination_name,"
              "combination_sort_index,com_type,min_choice,max_choice,is_repeat, sub_id,sub_sku_id,"
              "sub_goods_id,sub_goods_code,sub_goods_name,sub_goods_sale_unit, "
              "reference_price,son_price,"
              "plus_sale_price,sku_type,convert_ratio)values({#},'{}',{#},'{}','{}','{}',{#},{#},{#"
              "},"
              "'{}',{#},{#},{#},{#},{#},{#},{#},{#},'{}','{}','{}','{}','{}','{}',{#},'{}')",
              std::move(values)));
      Count(counts, inserted);
      if (inserted && !before.count(identity)) ++counts.added;
    }
  }
  groups.Close();
  rebuild.Commit();
  return counts;
}

ExpansionCounts SyncPractice(Database& db, Logger& log) {
  ExpansionCounts counts;
  // Every practice is switched off first and those the POS still offers on again: in one
  // transaction, so no reader ever sees them off.
  Transaction refresh(db);
  db.Execute(" update tbl_goods_practice_handzr set is_active=0 ");
  // Every existence test of the pass looks into this snapshot: a practice that occurs twice
  // in the POS data of one pass is inserted twice.
  std::set<std::string> known;
  {
    Query snapshot(db);
    snapshot.Open(" select * from tbl_goods_practice_handzr ");
    for (snapshot.First(); !snapshot.Eof(); snapshot.Next())
      known.insert(snapshot.Field("practice_item_id"));
  }
  Query groups(db);
  groups.Open(
      " select id,goods_id,practice_id,practice_name,sons  from  tbl_goods_practice   where "
      "is_del=0 and goods_id=0 ");
  for (groups.First(); !groups.Eof(); groups.Next()) {
    std::string sons = groups.Field("sons");
    if (exchange::Trim(sons).empty()) continue;
    std::string where =
        G("做法分组") + groups.Field("practice_id") + " " + groups.Field("practice_name");
    nlohmann::json practices;
    std::string reason;
    if (!ParseArray(sons, practices, reason)) {
      log.WriteLog(Logger::kNormal, G("口味做法") + reason + G("，已跳过：") + where);
      ++counts.skipped;
      continue;
    }
    std::string group_id = groups.Field("id");
    std::string goods_id = groups.Field("goods_id");
    std::string practice_id = groups.Field("practice_id");
    std::string practice_name = groups.Field("practice_name");
    for (size_t i = 0; i < practices.size(); ++i) {
      const nlohmann::json& practice = practices[i];
      std::string item_id;
      if (!JsonMemberText(practice, "practiceItemId", item_id)) {
        log.WriteLog(Logger::kNormal, G("口味做法第") + std::to_string(i + 1) +
                                          G("项缺少practiceItemId，已跳过：") + where);
        ++counts.skipped;
        continue;
      }
      item_id = ToGbk(item_id);
      std::string element_id = Member(practice, "id", "0");
      std::string item_name = Member(practice, "practiceItemName");
      std::string add_price_type = Member(practice, "addPriceType", "0");
      std::string add_price = Member(practice, "addPrice", "0");
      std::string is_active = Member(practice, "isActive", "1");
      if (known.count(item_id)) {
        Count(
            counts,
            RunElement(
                db, Sql("update tbl_goods_practice_handzr set  practice_oldid={#},practice_id1={#},"
                        "goods_id={#},practice_id={#},practice_name='{}',practice_item_name='{}',"
                        "add_price_type={#},add_price={#},is_active={#} where practice_item_id={#}",
                        {group_id, element_id, goods_id, practice_id, practice_name, item_name,
                         add_price_type, add_price, is_active, item_id})));
      } else {
        bool inserted = RunElement(
            db, Sql("insert into tbl_goods_practice_handzr(practice_oldid,practice_id1,goods_id,"
                    "practice_id,practice_name,practice_item_id,practice_item_name,add_price_type,"
                    "add_price,is_active)values({#},{#},{#},{#},'{}',{#},'{}',{#},{#},{#})",
                    {group_id, element_id, goods_id, practice_id, practice_name, item_id, item_name,
                     add_price_type, add_price, is_active}));
        Count(counts, inserted);
        if (inserted) ++counts.added;
      }
    }
  }
  groups.Close();
  refresh.Commit();
  return counts;
}

}  // namespace gateway
