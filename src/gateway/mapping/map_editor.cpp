#include "gateway/mapping/map_editor.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "gateway/mapping/fixed_fields.h"
#include "gateway/mapping/group_types.h"
#include "gateway/mapping/mapping_lock.h"
#include "gateway/mapping/view_rows.h"

namespace gateway {
namespace {

using exchange::G;

// Codes are checked, keyed and written this many at a time: one statement a batch keeps a
// generation for tens of thousands of items linear and within seconds.
constexpr size_t kBatch = 1000;

bool IsRequests(std::string_view group_type) {
  return group_type == kGroupRequests;
}
bool IsReasons(std::string_view group_type) {
  return group_type == kGroupReturnReasons || group_type == kGroupGiftReasons;
}
bool IsGoods(std::string_view group_type) {
  return group_type == kGroupDishes || group_type == kGroupSetMeals;
}
const char* CodeTable(std::string_view group_type) {
  return IsRequests(group_type) ? "tbl_goods_practice_handzr" : "tbl_handzr_code";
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

// Characters of a GBK text, as the database column counts them.
size_t CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += GbkCharSize(text, i)) ++count;
  return count;
}

bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}

// The code column of a group's table as the server has it: the table may predate the
// gateway, so its width and collation are read, not assumed.
struct CodeColumn {
  size_t max_chars = 0;
  std::string charset;
  std::string collation;

  // The expression whose value is equal for two codes exactly when the column's collation
  // holds them equal (letter case, trailing spaces): the server's own weight string.
  std::string Key(const std::string& operand) const {
    std::string text = collation.find("nopad") == std::string::npos
                           ? "trim(trailing ' ' from " + operand + ")"
                           : operand;
    return "weight_string(convert(" + text + " using " + charset + ") collate " + collation + ")";
  }
};

CodeColumn ReadCodeColumn(Database& db, std::string_view group_type) {
  Query column(db);
  column.Open(
      Sql(" select character_maximum_length as max_chars,character_set_name as charset,"
          "collation_name as collation from information_schema.columns where "
          "table_schema=database() and table_name='{}' and column_name='handzr_code'",
          {CodeTable(group_type)}));
  if (column.IsEmpty())
    throw DatabaseError(std::string(CodeTable(group_type)) + " has no handzr_code");
  CodeColumn code;
  code.max_chars = std::stoul(column.Field("max_chars"));
  code.charset = column.Field("charset");
  code.collation = column.Field("collation");
  if (!IsName(code.charset) || !IsName(code.collation))
    throw DatabaseError("unexpected collation of handzr_code: " + code.collation);
  return code;
}

// Why `code` cannot be a mapping code (GBK), or empty text. A control byte would split
// or stall the handhelds' records; a code longer than the column would be cut by a server
// without strict mode, and two cut codes could then be one.
std::string CodeFault(std::string_view code, size_t max_chars) {
  for (unsigned char c : code) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      return G("映射编码含控制字符(") + hex + G(")，不能使用! ");
    }
  }
  size_t chars = CharCount(code);
  if (max_chars > 0 && chars > max_chars)
    return G("映射编码") + std::string(code) + G("有") + std::to_string(chars) +
           G("个字符，超过了数据库映射编码列的") + std::to_string(max_chars) + G("个字符! ");
  return {};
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

// The codes of a group under the column's collation: the key of every code held, with the
// item that holds it ("name(POS code)").
using HeldCodes = std::unordered_map<std::string, std::string>;

HeldCodes ReadHeldCodes(Database& db, std::string_view group_type, const CodeColumn& column) {
  Query held(db);
  if (IsRequests(group_type)) {
    held.Open(" select " + column.Key("handzr_code") +
              " as k,practice_item_id as group_oldcode,practice_item_name as group_oldname "
              "from tbl_goods_practice_handzr where handzr_code<>'' ");
  } else {
    held.Open(Sql(" select " + column.Key("handzr_code") +
                      " as k,group_oldcode,group_oldname from tbl_handzr_code where "
                      "group_type='{}' and handzr_code<>'' ",
                  {group_type}));
  }
  HeldCodes codes;
  codes.reserve(held.RowCount() * 2);
  for (held.First(); !held.Eof(); held.Next())
    codes.emplace(held.Field("k"),
                  held.Field("group_oldname") + "(" + held.Field("group_oldcode") + ")");
  return codes;
}

// The keys of `codes` (GBK), in their order; one statement for up to kBatch codes.
std::vector<std::string> CodeKeys(Database& db, const CodeColumn& column,
                                  const std::vector<std::string>& codes) {
  std::vector<std::string> keys(codes.size());
  for (size_t first = 0; first < codes.size(); first += kBatch) {
    size_t end = std::min(codes.size(), first + kBatch);
    std::string pattern;
    std::vector<std::string> values;
    for (size_t i = first; i < end; ++i) {
      pattern += (i == first ? "select " : " union all select ") + std::to_string(i - first) +
                 (i == first ? " as i," : ",") + column.Key("'{}'") + (i == first ? " as k" : "");
      values.push_back(codes[i]);
    }
    Query rows(db);
    rows.Open(Sql(pattern, std::move(values)));
    for (rows.First(); !rows.Eof(); rows.Next())
      keys.at(first + std::stoul(rows.Field("i"))) = rows.Field("k");
  }
  return keys;
}

// Writes the codes of the rows (id, code) of `table`, kBatch rows a statement.
void WriteCodes(Database& db, const char* table,
                const std::vector<std::pair<std::string, std::string>>& codes) {
  for (size_t first = 0; first < codes.size(); first += kBatch) {
    size_t end = std::min(codes.size(), first + kBatch);
    std::string rows;
    std::vector<std::string> values;
    for (size_t i = first; i < end; ++i) {
      rows += i == first ? "select {#} as id,'{}' as code" : " union all select {#},'{}'";
      values.push_back(codes[i].first);
      values.push_back(codes[i].second);
    }
    db.Execute(Sql(std::string(" update ") + table + " a join (" + rows +
                       ") b on a.id=b.id set a.handzr_code=b.code",
                   std::move(values)));
  }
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

std::string HandheldCutNotice(const std::string& hand_type, std::string_view group_type,
                              std::string_view code) {
  const GroupInfo* group = FindGroup(group_type);
  int width = HandheldCodeLength(hand_type, group_type);
  if (!group || width <= 0) return {};
  // What the data file writes into the handheld's field, without the filling.
  std::string shown = PadField(code, static_cast<size_t>(width), 'L');
  if (exchange::Trim(shown) == exchange::Trim(code)) return {};
  return G("注意：手持机的") + G(group->label) + G("编码只有") + std::to_string(width) +
         G("位，手持机上将显示为") + exchange::Trim(shown);
}

EditResult ChangeMapCode(Database& db, std::string_view group_type, const MapItem& item,
                         std::string_view code) {
  if (!FindGroup(group_type)) return Refused(G("未知的映射分组：") + std::string(group_type));
  std::string fault = CodeFault(code, 0);
  if (!fault.empty()) return Refused(fault);
  try {
    // Checked and given under the lock in one transaction: two processes giving the same
    // code at once cannot both find it free.
    MappingLock lock(db);
    Transaction change(db);
    fault = CodeFault(code, ReadCodeColumn(db, group_type).max_chars);
    if (!fault.empty()) return Refused(fault);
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
  const bool numbered = source == CodeSource::kNumbered;
  int64_t number = 0;
  if (numbered) {
    std::string start = exchange::Trim(start_number);
    if (!start.empty()) {
      const char* first = start.data() + (start[0] == '+' ? 1 : 0);
      auto [end, error] = std::from_chars(first, start.data() + start.size(), number);
      if (error != std::errc() || end != start.data() + start.size())
        return Refused(G("起始编号必须是整数! "));
    }
    std::string fault = CodeFault(prefix, 0);
    if (!fault.empty()) return Refused(G("前缀编码：") + fault);
  }
  std::string after = exchange::Trim(after_text);
  std::string before = exchange::Trim(before_text);
  try {
    MappingLock lock(db);
    Transaction generate(db);
    const CodeColumn column = ReadCodeColumn(db, group_type);
    // The candidates in their order: row id, the item as a holder is named, and for a POS
    // source the code cut from it.
    struct Candidate {
      std::string id, name, holder, code;
    };
    std::vector<Candidate> candidates;
    {
      Query rows(db);
      if (IsGoods(group_type)) {
        rows.Open(
            Sql(std::string(" select b.id,a.sku_id,a.sku_code,a.goods_id,a.goods_code,a.goods_name,"
                            "b.handzr_code  from tbl_goods_item a,tbl_handzr_code b  where "
                            "a.is_del=0 and a.is_active=1  and a.sku_id=b.group_oldid and "
                            "b.group_type='{}' and b.handzr_code='' ") +
                    (group_type == kGroupDishes ? " and a.goods_type in ('1','2','3','9')  "
                                                : " and a.goods_type in ('4','10') ") +
                    " order by sku_id  ",
                {group_type}));
      } else if (IsRequests(group_type)) {
        rows.Open(" select * from tbl_goods_practice_handzr  where handzr_code='' ");
      } else {
        rows.Open(
            Sql(" select id,group_oldcode,group_oldname,handzr_code  from "
                "tbl_handzr_code b  where group_type='{}' and b.handzr_code=''  order "
                "by group_oldcode ",
                {group_type}));
      }
      candidates.reserve(rows.RowCount());
      for (rows.First(); !rows.Eof(); rows.Next()) {
        Candidate candidate;
        candidate.id = rows.Field("id");
        if (IsGoods(group_type)) {
          candidate.name = rows.Field("goods_name");
          candidate.holder = candidate.name + "(" + rows.Field("sku_code") + ")";
          if (!numbered)
            candidate.code =
                CutCode(rows.Field(source == CodeSource::kSkuCode ? "sku_code" : "goods_code"),
                        after, before);
        } else if (!IsRequests(group_type)) {
          candidate.name = rows.Field("group_oldname");
          candidate.holder = candidate.name + "(" + rows.Field("group_oldcode") + ")";
          if (!numbered) candidate.code = CutCode(rows.Field("group_oldcode"), after, before);
        }
        candidates.push_back(std::move(candidate));
      }
    }
    // Every code of the group by its key under the column's collation, so that a code is
    // checked against all the others in memory: no statement per item.
    HeldCodes held = ReadHeldCodes(db, group_type, column);
    EditResult result;
    std::vector<std::pair<std::string, std::string>> given;
    if (numbered) {
      // Numbers a batch at a time; a number another item holds is passed over.
      size_t next = 0;
      while (next < candidates.size()) {
        std::vector<std::string> codes;
        for (size_t i = 0; i < std::min(kBatch, candidates.size() - next); ++i) {
          if (number == std::numeric_limits<int64_t>::max()) return Refused(G("起始编号太大! "));
          codes.push_back(std::string(prefix) + std::to_string(number++));
          std::string fault = CodeFault(codes.back(), column.max_chars);
          if (!fault.empty()) return Refused(fault);  // nothing is kept
        }
        std::vector<std::string> keys = CodeKeys(db, column, codes);
        for (size_t i = 0; i < codes.size() && next < candidates.size(); ++i) {
          if (!held.emplace(keys[i], candidates[next].holder).second) continue;
          given.emplace_back(candidates[next++].id, codes[i]);
        }
      }
    } else {
      std::vector<std::string> codes;
      std::vector<const Candidate*> coded;
      for (const Candidate& candidate : candidates) {
        if (candidate.code.empty()) continue;  // a blank result leaves the item alone
        std::string fault = CodeFault(candidate.code, column.max_chars);
        if (!fault.empty()) {
          result.passed_over.push_back(candidate.name + ": " + fault);
          continue;
        }
        codes.push_back(candidate.code);
        coded.push_back(&candidate);
      }
      std::vector<std::string> keys = CodeKeys(db, column, codes);
      for (size_t i = 0; i < coded.size(); ++i) {
        auto [holder, free] = held.emplace(keys[i], coded[i]->holder);
        if (!free) {
          result.passed_over.push_back(coded[i]->name + ": " +
                                       HeldMessage(codes[i], holder->second));
          continue;
        }
        given.emplace_back(coded[i]->id, codes[i]);
      }
    }
    WriteCodes(db, CodeTable(group_type), given);
    result.changed = static_cast<int>(given.size());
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
    // Under the lock like every change of the codes, so a clearing waits for a generation
    // instead of for its rows.
    MappingLock lock(db);
    db.Execute(Sql(statement, std::move(values)));
    EditResult result;
    result.changed = static_cast<int>(db.affected_rows());
    return result;
  } catch (const DatabaseError& error) {
    return Refused(error.what());
  }
}

}  // namespace gateway
