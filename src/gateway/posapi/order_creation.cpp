// cjcdCreate: the dish lines, the set-meal state across them, the body and its post.
#include "gateway/posapi/order_creation.h"

#include <algorithm>
#include <charconv>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/order_dish_entry.h"
#include "gateway/posapi/order_set_meal_entry.h"
#include "gateway/posapi/pos_call.h"

namespace gateway {
namespace {

using exchange::G;
using exchange::Trim;

// The fields of one dish line, each trimmed after it is cut.
struct DishLine {
  std::string code;           // 9-13
  std::string quantity_text;  // 15-18; "1" when empty or zero
  double quantity = 1;
  std::string requests;       // 20-31
  std::string set_meal_code;  // 33-34
  std::string make_flag;      // 36
  std::string data_id;        // time key + line number, as an integer's text
};

// The six-digit key of the order time "hh:mm:ss" at columns 38-45 of the order header.
std::string TimeKey(const exchange::Lines& lines) {
  if (lines.size() < 2) throw PosValueError(G("请求缺少第2行"));
  std::string time = Trim(exchange::Columns(lines[1], 38, 45));
  return exchange::CopyFrom(time, 1, 2) + exchange::CopyFrom(time, 4, 2) +
         exchange::CopyFrom(time, 7, 2);
}

DishLine ReadDishLine(const std::string& line, const std::string& time_key, size_t number) {
  DishLine dish;
  dish.code = Trim(exchange::Columns(line, 9, 13));
  dish.quantity_text = Trim(exchange::Columns(line, 15, 18));
  dish.requests = Trim(exchange::Columns(line, 20, 31));
  dish.set_meal_code = Trim(exchange::Columns(line, 33, 34));
  dish.make_flag = Trim(exchange::Columns(line, 36, 36));
  // "0" in front reads ".5" as 0.5; a text that is no number raises.
  if (!dish.quantity_text.empty()) dish.quantity = ParseQuantity("0" + dish.quantity_text);
  if (dish.quantity_text.empty() || dish.quantity == 0) {
    dish.quantity_text = "1";
    dish.quantity = 1;
  }
  std::string id_text = time_key + std::to_string(number);
  long long id = 0;
  const char* end = id_text.data() + id_text.size();
  auto parsed = std::from_chars(id_text.data(), end, id);
  if (parsed.ec != std::errc() || parsed.ptr != end)
    throw PosValueError(G("流水号不是整数：") + id_text);
  dish.data_id = std::to_string(id);
  return dish;
}

// The set-meal state across the lines of one order.
struct SetMealState {
  int counter = 0;
  bool in_progress = false;
  bool found = false;
  std::string code;
  int item_position = 1;
  int item_total = 0;
  std::string relation_data_id;
  std::string relation_sku_id;

  void End() {
    in_progress = false;
    item_position = 1;
  }
  // A found line of the set meal: it ends after its last item.
  void Advance() {
    if (item_position == item_total && item_total > 0)
      End();
    else
      ++item_position;
  }
};

void AddOnce(std::vector<std::string>& codes, const std::string& code) {
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

}  // namespace

OrderCreationResult CjcdCreate(PosContext& context, const exchange::Lines& lines,
                               const std::string& hand_no, const std::string& table,
                               const OpenTable& open, const Operator& op) {
  ResultCache cache(context.db);
  return CjcdCreate(context, lines, hand_no, table, open, op, cache);
}

OrderCreationResult CjcdCreate(PosContext& context, const exchange::Lines& lines,
                               const std::string& hand_no, const std::string& table,
                               const OpenTable& open, const Operator& op, ResultCache& cache) {
  OrderCreationResult result;
  Logger& log = context.log;
  log.WriteLog(Logger::kNormal, G("正在上传菜品...要上传的菜品数:") +
                                    std::to_string(static_cast<long long>(lines.size()) - 2));
  for (const auto& line : lines) log.WriteLog(Logger::kNormal, line);
  std::string time_key = TimeKey(lines);

  Json body = BuildReqHeader(context, op.token);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  body["clientType"] = JsonString(context.identity.client_type);
  body["actionBy"] = JsonString(op.account_code);
  body["orderNo"] = JsonString(open.order_key);
  body["userName"] = JsonString(op.account_name);
  body["billNo"] = JsonString(open.bill_no);
  body["currentTime"] = 0;
  body["revision"] = 1;
  body["tableCode"] = JsonString(open.table_code);
  Json details = Json::array();

  SetMealState set_meal;
  for (size_t index = 2; index < lines.size(); ++index) {
    DishLine line = ReadDishLine(lines[index], time_key, index - 1);
    DishLineValues values;
    values.quantity = line.quantity;
    values.data_id = line.data_id;
    values.make_status = line.make_flag == "1" ? 5 : 0;
    values.practices = PracticeList(cache, line.requests);

    bool in_set_meal = !line.set_meal_code.empty();
    if (in_set_meal) {
      values.goods_type = 5;
      // A set meal without items would otherwise take in every later set-meal line.
      if (set_meal.in_progress && set_meal.item_total == 0 && line.set_meal_code != set_meal.code)
        set_meal.End();
      if (!set_meal.in_progress) {
        ++set_meal.counter;
        set_meal.in_progress = true;
        set_meal.code = line.set_meal_code;
        set_meal.item_position = 1;
        set_meal.item_total = 0;
        set_meal.relation_data_id = line.set_meal_code + std::to_string(set_meal.counter);
        set_meal.relation_sku_id.clear();
        std::optional<RowView> found = FindSetMeal(context.config, line.set_meal_code, cache);
        set_meal.found = found.has_value();
        if (set_meal.found) {
          set_meal.relation_sku_id = found->Field("sku_id");
          SetMealEntry entry = BuildSetMealEntry(cache, *found, set_meal.relation_data_id);
          set_meal.item_total = entry.item_total;
          details.push_back(std::move(entry.entry));
        } else {
          AddOnce(result.set_meals_not_found, line.set_meal_code);
        }
      }
      values.relation_data_id = set_meal.relation_data_id;
      values.relation_sku_id = set_meal.relation_sku_id;
    }

    // The items of a set meal that is not found cannot be booked without it. A line without
    // a dish code orders nothing: looked up, it would find the dishes whose mapping code is
    // not assigned yet.
    if (!(in_set_meal && !set_meal.found) && !line.code.empty()) {
      if (std::optional<RowView> goods = FindDish(context.config, line.code, cache)) {
        if (in_set_meal) set_meal.Advance();
        details.push_back(DishEntry(*goods, values));
      } else {
        AddOnce(result.dishes_not_found, line.code);
      }
    }
    log.WriteLog(Logger::kNormal, G("机") + hand_no + G(" 台") + table + G(" 号") + line.code +
                                      G(" 量") + line.quantity_text + G(" 流水号:") + line.data_id);
  }

  body["detailList"] = std::move(details);
  body["promotionList"] = Json::array();
  body["executeSource"] = 1;
  body["operateType"] = "create";
  body["isFromPos"] = 1;
  PosResult answer =
      RunPosCall(context, "order/cjcdCreate", body,
                 {G("下单接口返回失败: "), G("  失败原因:"), G("下单失败："), G("下单结果未知：")},
                 [](const Json&) { return G("下单接口返回成功: "); });
  result.success = answer.ok();
  result.message = answer.message;
  result.outcome_unknown = answer.outcome_unknown;
  return result;
}

}  // namespace gateway
