// Order creation (cjcdCreate): the dish lines of a handheld's order turned into one detail
// list of dish entries and set-meal entries, built from the local goods, set-meal and
// practice tables, and posted once to the POS server.
#pragma once

#include <string>
#include <vector>

#include "exchange/text_lines.h"
#include "gateway/mapping/lookups.h"
#include "gateway/posapi/pos_context.h"
#include "gateway/posapi/result_cache.h"

namespace gateway {

struct OrderCreationResult {
  bool success = false;  // the server answered success true
  std::string message;   // the server's msg (GBK), set whenever the answer holds "success"
  // The order went out and no answer came back: the POS may have booked it.
  bool outcome_unknown = false;
  // Codes as keyed, each once, in line order: dish lines whose dish was not found (no
  // mapping row or no goods row) and set meals that were not found. Their lines are not
  // sent; the rest of the order is.
  std::vector<std::string> dishes_not_found;
  std::vector<std::string> set_meals_not_found;
};

// Builds the whole body from `lines` (the DC request: header, order header, one dish line
// each) and posts it. `hand_no` and `table` (as keyed) only name the order in the log;
// `open` is the table's open order, `op` the handheld's account.
//
// A set meal begins at the first line with a set-meal code while none is in progress and
// ends after as many found lines with a set-meal code as its groups hold items. A set meal
// without items ends at the first later line whose set-meal code differs from its own, so
// it cannot take in the lines of the set meals that follow it. Lines without a set-meal
// code carry empty relation values. A line without a dish code orders nothing.
//
// Nothing is posted when building fails: a failed statement (DatabaseError), a quantity or
// line data id that is no number, a son_list that is no JSON array or lacks a member
// (PosValueError) raise to the caller. Transport errors and failure answers do not raise.
OrderCreationResult CjcdCreate(PosContext& context, const exchange::Lines& lines,
                               const std::string& hand_no, const std::string& table,
                               const OpenTable& open, const Operator& op);
// The same with the statement results of the whole request: each distinct dish, practice,
// set-meal and item statement runs once however many lines name it.
OrderCreationResult CjcdCreate(PosContext& context, const exchange::Lines& lines,
                               const std::string& hand_no, const std::string& table,
                               const OpenTable& open, const Operator& op, ResultCache& cache);

}  // namespace gateway
