// The entries of a cjcdCreate detail list, checked member by member: dish entries (goods
// type 2, or 5 for an item of a set meal) and set-meal entries (goods type 4 with their
// groups and items).
#pragma once

#include <string>
#include <vector>

#include "fields.h"

namespace possim {

struct OrderEntry {
  bool set_meal = false;
  std::string data_id;
  std::string relation_data_id;
  std::string sku_id, sku_code, goods_code, goods_name, sale_unit, category_id;
  std::string quantity;  // shortest decimal text
  std::string price;     // shortest decimal text
  std::string goods_type;
  std::string make_status;
  std::string practice_text;  // the practice items' names, space-separated
  std::string json;           // the entry as received
};

// Reads and checks every entry; refuses the first that lacks a member, has one of the wrong
// kind, or whose set-meal item has no set-meal entry in the same list.
std::vector<OrderEntry> ReadOrderEntries(const Json& list);

}  // namespace possim
