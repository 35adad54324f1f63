// The set-meal entry of an order creation: the set meal's goods row with its groups from
// tbl_combination_goods and their items from son_list, the item total and the discount the
// set meal gives against the sum of its items.
#pragma once

#include <string>

#include <optional>

#include "gateway/posapi/json_values.h"
#include "gateway/posapi/result_cache.h"

namespace gateway {

struct Config;

// The set-meal statement for `code` (a mapping code when IsUseTCCodeSet is 1, else a
// sku_code): its last row when the set meal has a TC mapping row and a goods row, else
// none. Throws DatabaseError.
std::optional<RowView> FindSetMeal(const Config& config, const std::string& code,
                                   ResultCache& cache);

struct SetMealEntry {
  Json entry;
  int item_total = 0;  // items of all groups together
};

// The entry for a row of the set-meal statement; `relation_data_id` is the set meal's
// data id text ("051"). Runs the groups statement and one item goods statement per item
// (each distinct one once per request). Throws DatabaseError when a statement fails, PosValueError
// when a son_list is no JSON array, an item is no object or lacks a copied member, or a price or
// ratio is no number.
SetMealEntry BuildSetMealEntry(ResultCache& cache, const RowView& set_meal,
                               const std::string& relation_data_id);

// A decimal text as an exact count of ten-thousandths (more decimals are rounded half away
// from zero), and back in its shortest form ("10", "-2.5"). Throws PosValueError.
long long TenThousandths(const std::string& text);
std::string DecimalText(long long ten_thousandths);

}  // namespace gateway
