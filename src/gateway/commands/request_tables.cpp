/*
 * Finds the table codes a request touches. It matches the command code in columns 1-4 of the first
 * line against a fixed list of column ranges, then cuts those ranges from the second line. Each
 * entry mirrors the Field columns that its handler reads, so changing a handler's table columns
 * needs the same change here. Codes are trimmed and put in upper case, so tables typed in either
 * case map to one key.
 */
#include "gateway/commands/request_tables.h"

#include <cctype>

#include "exchange/columns.h"

namespace gateway {
namespace {

// Where a command keys its table on line 2 (1-based byte columns), as its handler reads it.
struct TableColumns {
  const char* code;
  size_t first;
  size_t last;
  size_t second_first = 0;  // a second table (HT, BT); 0 when none
  size_t second_last = 0;
};

// Each command code appears once, and the lookup stops at the first match. A code missing here
// yields no tables.
constexpr TableColumns kTableColumns[] = {
    {"KT", 1, 4}, {"XGTT", 1, 7}, {"HT", 1, 7, 9, 15}, {"BT", 1, 7, 9, 15}, {"DC", 1, 7},
    {"TC", 1, 7}, {"ZLQR", 1, 7}, {"ZZCC", 1, 7},      {"CPCC", 1, 7},      {"CLCC", 1, 7},
    {"GT", 1, 7}, {"DXFD", 1, 4}, {"DJZD", 1, 4},      {"CT", 2, 5},
};

// Example: with columns 1-7 and a second line starting "t01    ,...", the key is "T01".
std::string TableKey(const std::string& line, size_t first, size_t last) {
  std::string code = exchange::Trim(exchange::Columns(line, first, last));
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code;
}

}  // namespace

std::vector<std::string> RequestTables(const exchange::Lines& lines) {
  std::vector<std::string> tables;
  if (lines.size() < 2) return tables;
  // The command code is compared without regard to case, so "kt" is matched like "KT".
  const std::string code = exchange::Trim(exchange::Columns(lines[0], 1, 4));
  for (const auto& columns : kTableColumns) {
    if (!exchange::EqualsNoCase(code, columns.code)) continue;
    std::string table = TableKey(lines[1], columns.first, columns.last);
    // An empty field adds nothing, so an HT or BT request whose second table is blank yields a
    // single key.
    if (!table.empty()) tables.push_back(std::move(table));
    if (columns.second_first != 0) {
      std::string second = TableKey(lines[1], columns.second_first, columns.second_last);
      if (!second.empty()) tables.push_back(std::move(second));
    }
    break;
  }
  return tables;
}

}  // namespace gateway
