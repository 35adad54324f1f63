/*
 * Handles the handheld commands that change lines of a table's open order: returning a dish,
 * confirming a weighed dish's quantity, and urging or serving lines. Each handler reads fixed byte
 * columns of the request's second line and maps handheld codes to POS codes through the local
 * database. It then finds the table's open order, calls one POS operation and gives one of three
 * replies: outcome unknown, success, or failure with the server's message. The urge and serve
 * commands share RunLineAction, which gathers the detail ids of the selected open lines. Only
 * their selection statement and texts differ. Every handler ends with LogEnd and returns true
 * whatever the POS result.
 */
#include "gateway/commands/order_line_commands.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/commands/command_processor.h"
#include "gateway/commands/command_request.h"
#include "gateway/core/database.h"
#include "gateway/mapping/lookups.h"
#include "gateway/posapi/json_values.h"
#include "gateway/posapi/order_line_operations.h"

namespace gateway {

using exchange::G;
using exchange::Trim;

// Free text passes through unchanged. An all-digit field is read as two-digit codes at columns 1,
// 3, 5, 7 and 9, and each code is looked up in the "BR" map; a code without a name stands for
// itself. Example: "0107" gives the codes "01" and "07". If only "01" has a name, say X, the
// result is "X 07".
std::string ReturnReasonText(Database& db, const std::string& field) {
  if (!IsAllDigits(field)) return field;
  std::string names[5];
  for (int i = 0; i < 5; ++i) {
    // Trim drops blank slots, so a short or space-padded field yields fewer codes and leaves those
    // slots empty.
    std::string code = Trim(exchange::CopyFrom(field, 1 + 2 * i, 2));
    if (code.empty()) continue;
    names[i] = GetMapOldName(db, "BR", code);
    if (Trim(names[i]).empty()) names[i] = code;
  }
  std::string text = names[0];
  // Each empty slot adds only a space. The final Trim removes the ones at the end of the text.
  for (int i = 1; i < 5; ++i) text += " " + Trim(names[i]);
  return Trim(text);
}

bool RunReturnDish(CommandRequest& request) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 7);
  std::string dish = request.Field(2, 9, 13);
  std::string quantity_text = request.Field(2, 14, 21);
  std::string reason_field = request.Field(2, 34, 43);
  double quantity = ParseQuantity(quantity_text);
  std::string reason = ReturnReasonText(context.db, reason_field);
  // The handheld dish code is translated through the "GD" key map only to find the sku id; the
  // refund call gets the untranslated dish code together with that sku id.
  std::string pos_dish = TranslateKeyedCode(context.db, context.config, "GD", dish);
  std::string sku_id = GetSkuId(context.db, pos_dish);
  request.KeepHeader();
  request.Log(G("退菜: 机号:") + request.hand_no() + G("台号:") + table);
  Operator op = request.HandOperator();
  OpenTable open = GetOpenTable(context.db, context.config, table);
  PosResult result = RefundGoods(context.pos(), table, open.bill_no, quantity, reason,
                                 op.account_code, op.token, dish, sku_id);
  // An unknown outcome is tested before ok(), so a result whose fate the server never confirmed is
  // not reported as a failure.
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(
        G("退菜"), G(" 台号:") + table + G(" 菜品:") + dish + G(" 数量:") + quantity_text);
  } else if (result.ok()) {
    std::string line =
        G("退菜成功:台号:") + table + G(" 菜品:") + dish + G(" 数量:") + quantity_text;
    request.Reply(line);
    request.Log(line);
  } else {
    request.Reply(G("退菜失败") + result.message);
    request.Log(G("退菜失败: ") + result.message);
  }
  request.LogEnd();
  return true;
}

bool RunConfirmWeight(CommandRequest& request) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 7);
  std::string dish = request.Field(2, 9, 13);
  // ZLQR keeps its quantity at columns 25-32, not at 14-21 as TC does.
  std::string quantity_text = request.Field(2, 25, 32);
  double quantity = ParseQuantity(quantity_text);
  std::string pos_dish = TranslateKeyedCode(context.db, context.config, "GD", dish);
  request.KeepHeader();
  request.Log(G("重量确认: 机号:") + request.hand_no() + G("台号:") + table);
  Operator op = request.HandOperator();
  OpenTable open = GetOpenTable(context.db, context.config, table);
  // The detail id names the line of the open bill holding the translated dish; that is the line
  // whose quantity is changed.
  std::string detail_id = GetDetailId(context.db, open.bill_no, pos_dish);
  PosResult result =
      ModifyGoodsQty(context.pos(), table, open.bill_no, quantity, op.token, pos_dish, detail_id);
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(G("重量确认"), G(" 台号:") + table + G(" 菜品:") + dish);
  } else if (result.ok()) {
    std::string values = table + G(" 菜品:") + dish + G(" 数量:") + quantity_text;
    request.Reply(G("重量确认成功:台号:") + values);
    request.Log(G("重量成功:台号:") + values);
  } else {
    request.Reply(G("重量确认失败") + result.message);
    request.Log(G("重量确认失败: ") + result.message);
  }
  request.LogEnd();
  return true;
}

namespace {

// What differs between the four urge and serve commands.
struct LineAction {
  std::string start;  // log at start, after "机号:" + handheld + "台号:" + table
  std::string what;   // names the dish or category after the table in the texts
  std::string name;   // "整桌催起菜", "菜品划菜", ...
  bool serve;         // batchServe instead of batchUrge
};

// Runs the selection, sends the ids and answers. `selection` selects the lines of the
// open order (its placeholder takes the order key).
bool RunLineAction(CommandRequest& request, const std::string& table, const LineAction& action,
                   const std::function<Sql(const std::string& order_key)>& selection) {
  CommandContext& context = request.context();
  request.KeepHeader();
  request.Log(action.start);
  Operator op = request.HandOperator();
  OpenTable open = GetOpenTable(context.db, context.config, table);
  // Each selected row adds its detail id in quotes followed by a comma. pop_back removes the last
  // comma, so rows 11 and 12 give "11","12" with quotes.
  std::string ids;
  // A failed selection counts as an empty one.
  if (context.db.OpenQuery(selection(open.order_key))) {
    Query& rows = context.db.query();
    for (rows.First(); !rows.Eof(); rows.Next()) ids += "\"" + rows.Field("detail_id") + "\",";
  }
  if (!ids.empty()) {
    ids.pop_back();
  } else {
    std::string line = G("没有点菜菜品！台号：") + table + action.what;
    request.Reply(line);
    request.Log(line);
  }
  // Both POS calls take the same arguments; only the serve flag chooses between serving and
  // urging.
  PosResult result = action.serve ? BatchServe(context.pos(), table, open.table_id, ids,
                                               op.account_code, op.token, open.order_key)
                                  : BatchUrge(context.pos(), table, open.table_id, ids,
                                              op.account_code, op.token, open.order_key);
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(action.name, G(" 台号:") + table + action.what);
  } else if (result.ok()) {
    std::string line = action.name + G("成功:台号:") + table + action.what;
    request.Reply(line);
    request.Log(line);
  } else {
    request.Reply(action.name + G("失败") + result.message);
    request.Log(action.name + G("失败: ") + result.message);
  }
  request.LogEnd();
  return true;
}

// Selects the non-refunded lines of an order that have ld_status 1. The first placeholder takes
// the order key, and callers append one more condition whose placeholder takes the second value.
const char* const kOpenLines =
    " select a.detail_id,a.goods_code,a.sku_code,a.goods_name,a.sale_unit   from tbl_order_detail "
    "a  where "
    "a.is_refund_goods<>1 and a.order_no='{}' and a.ld_status=1";

// CPCC and GT: the open lines of one dish.
bool RunDishAction(CommandRequest& request, const char* start, const std::string& name,
                   bool serve) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 7);
  std::string dish = request.Field(2, 9, 13);
  std::string pos_dish = TranslateKeyedCode(context.db, context.config, "GD", dish);
  LineAction action{G(start) + request.hand_no() + G("台号:") + table + G(" 菜品码:") + dish,
                    G(" 菜品码:") + dish, name, serve};
  // The selection captures pos_dish by reference; RunLineAction calls it before this function
  // returns, while the string is still alive.
  return RunLineAction(request, table, action, [&](const std::string& order_key) {
    return Sql(std::string(kOpenLines) + " and a.sku_code='{}'", {order_key, pos_dish});
  });
}

}  // namespace

bool RunUrgeTable(CommandRequest& request) {
  std::string table = request.Field(2, 1, 7);
  // An empty `what` makes the texts name only the table. The statement adds no condition, so every
  // open line of the order is urged.
  LineAction action{G("整桌催菜: 机号:") + request.hand_no() + G("台号:") + table, "",
                    G("整桌催起菜"), false};
  return RunLineAction(request, table, action, [](const std::string& order_key) {
    return Sql(
        " select a.detail_id,a.goods_code,a.goods_name,a.sale_unit   from tbl_order_detail a  "
        "where "
        "a.is_refund_goods<>1 and a.order_no='{}' and a.ld_status=1 ",
        {order_key});
  });
}

bool RunUrgeDish(CommandRequest& request) {
  return RunDishAction(request, "菜品催菜: 机号:", G("菜品催起菜"), false);
}

bool RunServeDish(CommandRequest& request) {
  return RunDishAction(request, "菜品划菜: 机号:", G("菜品划菜"), true);
}

bool RunUrgeCategory(CommandRequest& request) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 7);
  std::string category = request.Field(2, 9, 10);
  std::string pos_category = TranslateKeyedCode(context.db, context.config, "GT", category);
  // The category code is translated through the "GT" map and then resolved to the id of a level-3
  // category of type 1. FirstValue takes that column from the first row, and lines are matched on
  // this id, not on the code.
  std::string category_id =
      FirstValue(context.db,
                 Sql(" select category_id from tbl_goods_category where category_code='{}' and "
                     "category_type=1 and category_level=3 ",
                     {pos_category}),
                 "category_id");
  LineAction action{
      G("菜类催菜: 机号:") + request.hand_no() + G("台号:") + table + G(" 菜类码:") + category,
      G(" 菜类码:") + category, G("菜类催起菜"), false};
  return RunLineAction(request, table, action, [&](const std::string& order_key) {
    return Sql(std::string(kOpenLines) + " and a.category_id='{}'", {order_key, category_id});
  });
}

}  // namespace gateway
