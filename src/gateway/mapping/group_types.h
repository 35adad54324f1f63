// The groups of the mapping table (GD, TC, GT, TB, BR, GR and the customer requests RE),
// their handheld code lengths and the switches that choose POS or mapping codes.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

struct Config;

inline constexpr const char* kGroupDishes = "GD";
inline constexpr const char* kGroupSetMeals = "TC";
inline constexpr const char* kGroupCategories = "GT";
inline constexpr const char* kGroupTables = "TB";
inline constexpr const char* kGroupReturnReasons = "BR";
inline constexpr const char* kGroupGiftReasons = "GR";
inline constexpr const char* kGroupRequests = "RE";

// The handheld type whose code lengths the console shows.
inline constexpr const char* kLengthHandType = "ZR-09-6.03A";

// The console's text on code lengths (UTF-8; write it with exchange::G).
inline constexpr const char* kCodeLengthRules =
    "编码长度规则：菜品编码(5位)  类别编码(2位)   套餐编码(2位)  台位编码(4位)  客户要求编码(3位)  "
    "退菜理由编码(2位) 只支持固定搭配套餐";

struct GroupInfo {
  const char* type;       // "GD", ...
  const char* label;      // page label on the console (UTF-8)
  int code_length;        // handheld code length for kLengthHandType
  int Config::*use_code;  // the group's switch; null for RE (mapping codes always)
};

// The seven groups in the order GD, TC, GT, TB, BR, GR, RE; null for an unknown type.
const GroupInfo* FindGroup(std::string_view type);

// True when the handhelds see mapping codes for the group: its switch is 1, or it is RE.
// False for unknown types.
bool UsesMappingCode(const Config& config, std::string_view type);

// The handheld code length of a group for a handheld type; 0 for other handheld types and
// unknown groups.
int HandheldCodeLength(const std::string& hand_type, std::string_view type);

}  // namespace gateway
