// The dish entry of an order creation: the dish's goods row, found through its mapping row
// by the code keyed on the handheld, with the line's quantity, practices and set-meal
// relation.
#pragma once

#include <string>

#include <optional>

#include "gateway/posapi/json_values.h"
#include "gateway/posapi/result_cache.h"

namespace gateway {

struct Config;

// What a dish line adds to its goods row.
struct DishLineValues {
  double quantity = 1;
  std::string data_id;           // line data id
  int goods_type = 2;            // 5 for a line of a set meal
  int make_status = 0;           // 5 when the make flag is "1"
  std::string relation_data_id;  // the set meal's data id text ("051")
  std::string relation_sku_id;   // the set meal's sku_id
  Json practices = Json::array();
};

// The practices of a line's customer requests (trimmed field): digits are up to four
// three-digit codes of active practices, one element per matching row in the order the
// database returns them; any other text is one custom practice named by it; an empty text
// none. Throws DatabaseError when the practice statement fails.
Json PracticeList(ResultCache& cache, const std::string& requests);

// The dish statement for `code` (a mapping code when IsUseGoodsCodeSet is 1, else a
// sku_code): its last row when the dish has a GD mapping row and a goods row, else none.
// Throws DatabaseError.
std::optional<RowView> FindDish(const Config& config, const std::string& code, ResultCache& cache);

// The entry's 42 members in order, from a row of the dish statement. Throws PosValueError
// when a number column holds no number.
Json DishEntry(const RowView& row, const DishLineValues& values);

}  // namespace gateway
