// The mapping editor's actions as plain functions: change one item's mapping code, generate
// codes for the items of a group that have none, and clear codes of a group. Codes are free
// in length and characters within what the database column holds, except control bytes
// (they would split or stall a handheld's record); a code is never given to two items of one
// group: two dishes under one handheld code would order the wrong dish. Each action runs
// under the MappingLock in one transaction, so processes acting at once cannot share a code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gateway {

class Database;
struct ViewRows;

// Where batch generation takes the codes from: the item's POS code (goods_code for dishes
// and set meals, the stored group_oldcode for the others), the SKU code (dishes and set
// meals only), or a prefix followed by a running number (the only source for RE).
enum class CodeSource { kPosCode, kSkuCode, kNumbered };

// Which codes batch clearing empties: mapping codes within a range, items whose stored POS
// code lies within a range (not for RE), or every code of the group.
enum class ClearBasis { kMapCodes, kPosCodes, kAll };

// An item as a single change addresses it: the old id, code and name of its view row
// (sku_id, category_id, table_id, practice_item_id or dictionary_type; the POS code) and its
// current mapping code. All GBK.
struct MapItem {
  std::string old_id;
  std::string old_code;
  std::string old_name;
  std::string handzr_code;
};

// The item of row `row` of a group's view (OpenMapView).
MapItem MapItemOf(const ViewRows& view, size_t row, std::string_view group_type);

struct EditResult {
  bool ok = true;
  std::string message;  // GBK: why nothing changed, when !ok
  int changed = 0;      // rows whose mapping code changed
  // Batch generation: the items left without a code because theirs is held by another item
  // (GBK, one text per item).
  std::vector<std::string> passed_over;
};

enum class EditAction { kChange, kGenerate, kClear };

// The console's message for an action on a group whose view has no row (GBK), e.g.
// "当前无菜品可编辑! "; empty for an unknown group.
std::string NoItemMessage(std::string_view group_type, EditAction action);

// Gives `item` of the group the code `code` as entered; an empty code clears it. Refused
// (nothing changed, the message says why) when another item of the group holds the code
// (compared under the column's collation), when it holds a control byte (below 0x20, or
// 0x7F), or when it has more characters than the column, whatever the server's SQL mode.
// A code longer than the handhelds' field is accepted: see HandheldCutNotice.
EditResult ChangeMapCode(Database& db, std::string_view group_type, const MapItem& item,
                         std::string_view code);

// Gives each item of the group without a code one from `source`. For a POS-code source
// the code is cut after the first occurrence of `after_text` and before that of
// `before_text` (both trimmed; blank means no cut); a blank result leaves the item alone.
// For kNumbered the codes are `prefix` and a running number from `start_number` (blank is
// 0; anything but a whole number is refused before anything changes). A code another item
// holds is never given: a numbered item takes the next free number, an item of a POS-code
// source stays without a code and is listed in passed_over, as is one whose code holds a
// control byte or is longer than the column. A prefix with a control byte, or numbered
// codes longer than the column, are refused before anything changes. All in one
// transaction; the cost grows linearly with the items of the group.
EditResult GenerateMapCodes(Database& db, std::string_view group_type, CodeSource source,
                            std::string_view after_text, std::string_view before_text,
                            std::string_view prefix, std::string_view start_number);

// The note for a code that the handhelds of `hand_type` see cut (GBK): "注意：手持机的菜品编码
// 只有5位，手持机上将显示为12345", the beginning the data files write into the field; empty
// when the code fits or the handheld type has no known lengths.
std::string HandheldCutNotice(const std::string& hand_type, std::string_view group_type,
                              std::string_view code);

// Empties the codes of the group chosen by `basis`; the ranges are text comparisons under
// the column's collation (10 lies between 1 and 2). Reaches inactive items too.
EditResult ClearMapCodes(Database& db, std::string_view group_type, ClearBasis basis,
                         std::string_view from_code, std::string_view to_code);

}  // namespace gateway
