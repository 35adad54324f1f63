// The mapping editor's single change, batch generation and batch clearing.
#include "gateway/mapping/map_editor.h"

#include <charconv>
#include <cstdint>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "gateway/mapping/group_types.h"
#include "gateway/mapping/view_rows.h"

namespace gateway {
namespace {

using exchange::G;

bool IsRequests(std::string_view group_type) {
  return group_type == kGroupRequests;
}
bool IsReasons(std::string_view group_type) {
  return group_type == kGroupReturnReasons || group_type == kGroupGiftReasons;
}
bool IsGoods(std::string_view group_type) {
  return group_type == kGroupDishes || group_type == kGroupSetMeals;
}

EditResult Refused(std::string message) {
  EditResult result;
  result.ok = false;
  result.message = std::move(message);
  return result;
}

// The byte offset of the first occurrence of `needle` in `text` that starts on a character
// boundary of the GBK text, or npos.
size_t FindGbk(std::string_view text, std::string_view needle) {
  for (size_t i = 0; i + needle.size() <= text.size();) {
    if (text.compare(i, needle.size(), needle) == 0) return i;
    i += static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
  }
  return std::string_view::npos;
}

// The size of the character at `offset`.
size_t CharSize(std::string_view text, size_t offset) {
  return static_cast<unsigned char>(text[offset]) >= 0x81 && offset + 1 < text.size() ? 2 : 1;
}

// Another item of the group that holds `code`: its name and POS code, or empty text when
// none does. `is_self` tells the rows of the item being given the code.
template <typename Self>
std::string HolderOf(Database& db, std::string_view group_type, std::string_view code,
                     Self is_self) {
  Query holders(db);
  if (IsRequests(group_type)) {
    holders.Open(
        Sql(" select id,practice_item_id as group_oldid,practice_item_id as "
            "group_oldcode,practice_item_name as group_oldname from "
            "tbl_goods_practice_handzr where handzr_code='{}' ",
            {code}));
  } else {
    holders.Open(
        Sql(" select id,group_oldid,group_oldcode,group_oldname from tbl_handzr_code "
            "where group_type='{}' and handzr_code='{}' ",
            {group_type, code}));
  }
  for (holders.First(); !holders.Eof(); holders.Next()) {
    if (is_self(holders)) continue;
    return holders.Field("group_oldname") + "(" + holders.Field("group_oldcode") + ")";
  }
  return {};
}

std::string HeldMessage(std::string_view code, const std::string& holder) {
  return G("映射编码") + std::string(code) + G("已被") + holder + G("使用，不能重复! ");
}

// Trimmed code after the after-text and before the before-text, as the batch rule cuts it.
std::string CutCode(std::string code, const std::string& after, const std::string& before) {
  if (!after.empty()) {
    size_t at = FindGbk(code, after);
    if (at != std::string::npos) code = exchange::Trim(code.substr(at + CharSize(code, at)));
  }
  if (!before.empty()) {
    size_t at = FindGbk(code, before);
    code = at == std::string::npos ? std::string() : exchange::Trim(code.substr(0, at));
  }
  return code;
}

}  // namespace

std::string NoItemMessage(std::string_view group_type, EditAction action) {
  struct Messages {
    const char* type;
    const char* change;
    const char* batch;  // the item name in the batch messages
  };
  static constexpr Messages kMessages[] = {
      {"GD", "菜品", "菜品"},         {"TC", "套餐", "套餐"},
      {"GT", "菜品类别", "菜品类别"}, {"TB", "台位", "台位"},
      {"RE", "客户要求", "客户要求"}, {"BR", "退菜原因", "退菜理由"},
      {"GR", "赠菜原因", "赠菜理由"},
  };
  for (const Messages& m : kMessages) {
    if (group_type != m.type) continue;
    switch (action) {
      case EditAction::kChange:
        return G(std::string("当前无") + m.change + "可编辑! ");
      case EditAction::kGenerate:
        return G(std::string("当前无") + m.batch + "可批量生成映射编码! ");
      case EditAction::kClear:
        return G(std::string("当前无") + m.batch + "可批量清空映射编码! ");
    }
  }
  return {};
}

MapItem MapItemOf(const ViewRows& view, size_t row, std::string_view group_type) {
  MapItem item;
  item.handzr_code = view.Value(row, "handzr_code");
  if (IsGoods(group_type)) {
    item.old_id = view.Value(row, "sku_id");
    item.old_code = view.Value(row, "sku_code");
    item.old_name = view.Value(row, "goods_name");
  } else if (group_type == kGroupCategories) {
    item.old_id = view.Value(row, "category_id");
    item.old_code = view.Value(row, "category_code");
    item.old_name = view.Value(row, "category_name");
  } else if (group_type == kGroupTables) {
    item.old_id = view.Value(row, "table_id");
    item.old_code = view.Value(row, "table_code");
    item.old_name = view.Value(row, "table_name");
  } else if (IsRequests(group_type)) {
    item.old_id = view.Value(row, "practice_item_id");
    item.old_code = item.old_id;
    item.old_name = view.Value(row, "practice_item_name");
  } else if (IsReasons(group_type)) {
    item.old_id = view.Value(row, "dictionary_type");
    item.old_code = view.Value(row, "dictionary_code");
    item.old_name = view.Value(row, "dictionary_name");
  }
  return item;
}

EditResult ChangeMapCode(Database& db, std::string_view group_type, const MapItem& item,
                         std::string_view code) {
  if (!FindGroup(group_type)) return Refused(G("未知的映射分组：") + std::string(group_type));
  try {
    Transaction change(db);
    // The item's own rows: for reasons type, code and id together, else the id.
    auto is_self = [&](const Query& row) {
      if (row.Field("group_oldid") != item.old_id) return false;
      return !IsReasons(group_type) || row.Field("group_oldcode") == item.old_code;
    };
    Sql self_count =
        IsRequests(group_type) ? Sql(" select count(*) as cnt from tbl_goods_practice_handzr where "
                                     "practice_item_id={#}",
                                     {item.old_id})
        : IsReasons(group_type)
            ? Sql(" select count(*) as cnt from tbl_handzr_code where group_type='{}' and "
                  "group_oldcode='{}' and group_oldid={#}",
                  {group_type, item.old_code, item.old_id})
            : Sql(" select count(*) as cnt from tbl_handzr_code where group_type='{}' and "
                  "group_oldid={#}",
                  {group_type, item.old_id});
    Query found(db);
    found.Open(self_count);
    if (found.Field("cnt") == "0")
      return Refused(G("映射项目不存在：") + item.old_code + " " + item.old_name);
    found.Close();
    // A code of spaces only is no code: it clears like an empty one.
    if (!exchange::Trim(code).empty()) {
      std::string holder = HolderOf(db, group_type, code, is_self);
      if (!holder.empty()) return Refused(HeldMessage(code, holder));
    }
    if (IsRequests(group_type)) {
      db.Execute(
          Sql(" update tbl_goods_practice_handzr set handzr_code='{}' where "
              "practice_item_id={#}",
              {code, item.old_id}));
    } else if (IsReasons(group_type)) {
      db.Execute(
          Sql(" update tbl_handzr_code set handzr_code='{}' where group_type='{}' and "
              "group_oldcode='{}' and group_oldid={#}",
              {code, group_type, item.old_code, item.old_id}));
    } else {
      db.Execute(
          Sql(" update tbl_handzr_code set handzr_code='{}' where group_type='{}' and "
              "group_oldid={#}",
              {code, group_type, item.old_id}));
    }
    EditResult result;
    result.changed = static_cast<int>(db.affected_rows());
    change.Commit();
    return result;
  } catch (const DatabaseError& error) {
    return Refused(error.what());
  }
}

EditResult GenerateMapCodes(Database& db, std::string_view group_type, CodeSource source,
                            std::string_view after_text, std::string_view before_text,
                            std::string_view prefix, std::string_view start_number) {
  if (!FindGroup(group_type)) return Refused(G("未知的映射分组：") + std::string(group_type));
  if ((IsRequests(group_type) && source != CodeSource::kNumbered) ||
      (source == CodeSource::kSkuCode && !IsGoods(group_type)))
    return Refused(G("该分组不能用此来源生成映射编码! "));
  int64_t number = 0;
  if (source == CodeSource::kNumbered) {
    std::string start = exchange::Trim(start_number);
    if (!start.empty()) {
      const char* first = start.data() + (start[0] == '+' ? 1 : 0);
      auto [end, error] = std::from_chars(first, start.data() + start.size(), number);
      if (error != std::errc() || end != start.data() + start.size())
        return Refused(G("起始编号必须是整数! "));
    }
  }
  std::string after = exchange::Trim(after_text);
  std::string before = exchange::Trim(before_text);
  try {
    Transaction generate(db);
    Query candidates(db);
    if (IsGoods(group_type)) {
      candidates.Open(Sql(
          std::string(" select b.id,a.sku_id,a.sku_code,a.goods_id,a.goods_code,a.goods_name,"
                      "b.handzr_code  from tbl_goods_item a,tbl_handzr_code b  where a.is_del=0 "
                      "and a.is_active=1  and a.sku_id=b.group_oldid and b.group_type='{}' and "
                      "b.handzr_code='' ") +
              (group_type == kGroupDishes ? " and a.goods_type in ('1','2','3','9')  "
                                          : " and a.goods_type in ('4','10') ") +
              " order by sku_id  ",
          {group_type}));
    } else if (IsRequests(group_type)) {
      candidates.Open(" select * from tbl_goods_practice_handzr  where handzr_code='' ");
    } else {
      candidates.Open(
          Sql(" select id,group_oldcode,group_oldname,handzr_code  from "
              "tbl_handzr_code b  where group_type='{}' and b.handzr_code=''  order "
              "by group_oldcode ",
              {group_type}));
    }
    EditResult result;
    const char* table = IsRequests(group_type) ? "tbl_goods_practice_handzr" : "tbl_handzr_code";
    for (candidates.First(); !candidates.Eof(); candidates.Next()) {
      std::string id = candidates.Field("id");
      auto is_self = [&](const Query& row) { return row.Field("id") == id; };
      std::string code;
      if (source == CodeSource::kNumbered) {
        do {
          code = std::string(prefix) + std::to_string(number++);
        } while (!HolderOf(db, group_type, code, is_self).empty());
      } else {
        std::string base =
            IsGoods(group_type)
                ? candidates.Field(source == CodeSource::kSkuCode ? "sku_code" : "goods_code")
                : candidates.Field("group_oldcode");
        code = CutCode(base, after, before);
        if (code.empty()) continue;
        std::string holder = HolderOf(db, group_type, code, is_self);
        if (!holder.empty()) {
          std::string name = candidates.Field(IsGoods(group_type) ? "goods_name" : "group_oldname");
          result.passed_over.push_back(name + ": " + HeldMessage(code, holder));
          continue;
        }
      }
      db.Execute(
          Sql(std::string(" update ") + table + " set handzr_code='{}' where id={#}", {code, id}));
      ++result.changed;
    }
    candidates.Close();
    generate.Commit();
    return result;
  } catch (const DatabaseError& error) {
    return Refused(error.what());
  }
}

EditResult ClearMapCodes(Database& db, std::string_view group_type, ClearBasis basis,
                         std::string_view from_code, std::string_view to_code) {
  if (!FindGroup(group_type)) return Refused(G("未知的映射分组：") + std::string(group_type));
  if (IsRequests(group_type) && basis == ClearBasis::kPosCodes)
    return Refused(G("客户要求不能按原编码清空映射编码! "));
  std::string range =
      basis == ClearBasis::kMapCodes   ? " and handzr_code>='{}' and handzr_code<='{}'"
      : basis == ClearBasis::kPosCodes ? " and group_oldcode>='{}' and group_oldcode<='{}'"
                                       : "";
  std::vector<std::string> values;
  std::string statement;
  if (IsRequests(group_type)) {
    statement = " update tbl_goods_practice_handzr set handzr_code=''  where handzr_code<>'' ";
  } else {
    statement =
        " update tbl_handzr_code set handzr_code=''  where group_type='{}' and handzr_code<>'' ";
    values.emplace_back(group_type);
  }
  if (basis != ClearBasis::kAll) {
    statement += range;
    values.emplace_back(from_code);
    values.emplace_back(to_code);
  }
  try {
    db.Execute(Sql(statement, std::move(values)));
    EditResult result;
    result.changed = static_cast<int>(db.affected_rows());
    return result;
  } catch (const DatabaseError& error) {
    return Refused(error.what());
  }
}

}  // namespace gateway
