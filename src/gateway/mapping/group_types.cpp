/*
 * Keeps one static table of the mapping groups and answers lookups from it. FindGroup searches the
 * table by type, and the other two functions read the found entry's switch or code length.
 */
#include "gateway/mapping/group_types.h"

#include "gateway/core/config.h"

namespace gateway {
namespace {

// The use_code member pointer picks the Config switch that UsesMappingCode reads; a null pointer
// marks a group that always uses mapping codes.
constexpr GroupInfo kGroups[] = {
    {kGroupDishes, "菜品", 5, &Config::is_use_goods_code_set},
    {kGroupSetMeals, "套餐", 2, &Config::is_use_tc_code_set},
    {kGroupCategories, "菜品类别", 2, &Config::is_use_goods_typ_code_set},
    {kGroupTables, "台位", 4, &Config::is_use_tbl_code_set},
    {kGroupReturnReasons, "退菜理由", 2, &Config::is_use_back_code_set},
    {kGroupGiftReasons, "赠菜理由", 3, &Config::is_use_gift_code_set},
    {kGroupRequests, "客户要求", 3, nullptr},
};

}  // namespace

const GroupInfo* FindGroup(std::string_view type) {
  for (const GroupInfo& group : kGroups)
    if (type == group.type) return &group;
  return nullptr;
}

bool UsesMappingCode(const Config& config, std::string_view type) {
  const GroupInfo* group = FindGroup(type);
  if (!group) return false;
  // When a group has a switch, only the value 1 counts; any other value means POS codes.
  return group->use_code == nullptr || config.*group->use_code == 1;
}

int HandheldCodeLength(const std::string& hand_type, std::string_view type) {
  const GroupInfo* group = FindGroup(type);
  // The handheld type must equal kLengthHandType exactly.
  if (!group || hand_type != kLengthHandType) return 0;
  return group->code_length;
}

}  // namespace gateway
