/*
 * Builds, on the first lookup, a map from each one-byte request code to its 4-byte command name
 * and its field widths, and answers every later lookup from that map. Codes without a row share
 * one fallback entry. The rows fix how RequestLines cuts the data. The order row's widths add up
 * to 7+5+4+12+2+1+3+4+2 = 40, which is kOrderItemWidth.
 */
#include "driver/translate/command_table.h"

#include <map>

#include "exchange/gbk.h"

namespace driver {
namespace {

// A label padded with spaces to 4 bytes or cut to its first 4 bytes.
std::string Name4(const std::string& label) {
  // Example: "LSC" becomes "LSC " and "KHKH" stays as it is.
  std::string name = label.substr(0, 4);
  name.resize(4, ' ');
  return name;
}

std::map<uint8_t, CommandInfo> BuildTable() {
  using exchange::G;
  struct Row {
    int code;
    std::string label;
    std::vector<int> widths;
  };
  // In the order row (code 18), the six fields before the 3-byte time take 31 bytes, and with six
  // joining spaces they fill 37 columns, so the time starts at column 38 (kOrderTimeColumn). Codes
  // 12 and 16 get the same name, "CT  ".
  const Row rows[] = {
      {5, "KJ", {}},
      {6, "KXHZ", {}},
      {7, "LBKX", {2}},
      {8, "THKX", {4}},
      {9, "YDHZ", {}},
      {10, "THYD", {4}},
      {11, "KHKH", {10}},
      {12, "CT", {7}},
      {13, "KT", {4, 2, 5}},
      {14, "HT", {7, 7}},
      {15, "BT", {7, 7}},
      {16, "CT", {7}},
      {17, "XGTT", {7, 2, 5}},
      {18, "DC", {7, 5, 4, 12, 2, 1, 3, 4, 2}},
      {19, "GT", {7, 5}},
      {20, "LSC", {7, 5, 4, 14, 4, 4, 1, 12}},
      {21, "TC", {7, 10, 8, 4, 10}},
      {22, "ZZCC", {7}},
      {23, "ZZHC", {7, 7}},
      {24, "CPCC", {7, 5}},
      {25, "CPHC", {7, 5, 7}},
      {26, "ZDCX", {7, 4}},
      {27, "JZ", {7, 10, 10}},
      {28, "DX", {3, 100}},
      {29, "DL", {10, 4, 8}},
      {30, "XGMM", {8, 8}},
      {31, "ZLQR", {7, 5, 10, 8}},
      {32, "CPYQ", {7, 10, 5}},
      {33, G("FLASH错误无法写入"), {}},
      {34, "KHYQ", {7, 12, 7}},
      {35, G("通知下载数据的点菜机"), {}},
      {36, "DJZD", {7}},
      {37, "ZKMD", {7, 7}},
      {38, "DXFD", {7}},
      {39, "CLCC", {7, 10}},
      {40, "GQLB", {}},
      {85, G("测试"), {}},
  };
  // A code listed twice would keep only its last row, because assignment overwrites.
  std::map<uint8_t, CommandInfo> table;
  for (const Row& row : rows)
    table[static_cast<uint8_t>(row.code)] = CommandInfo{Name4(row.label), row.widths};
  return table;
}

}  // namespace

const CommandInfo& CommandOf(uint8_t code) {
  // A function-local static is built once, even when several station threads call at the same
  // time. The references returned stay valid for the whole program.
  static const std::map<uint8_t, CommandInfo> table = BuildTable();
  static const CommandInfo unknown{"NOFu", {}};
  auto it = table.find(code);
  // An unlisted code, such as 41 or 0, gets "NOFu" with no widths, so its request line splits into
  // an empty string.
  return it == table.end() ? unknown : it->second;
}

}  // namespace driver
