/*
 * Sends the POS requests that act on lines of an open order: returning a dish, setting a line's
 * quantity (logged as a weight confirmation), and urging or marking as served a batch of lines.
 * Each request body starts from BuildReqHeader with the caller's token. The context's group id,
 * org id and client type are then added with the operation's own members. The body goes to
 * RunPosCall with the path, the operation's log texts and a success reader. Urging and serving
 * share BatchLines and differ only in path and in the name used in their log texts.
 */
#include "gateway/posapi/order_line_operations.h"

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_call.h"

namespace gateway {

using exchange::G;

namespace {

// The id list text the command formed: quoted ids separated by commas. Parsed as a JSON
// array so that the body stays valid whatever the ids hold.
Json IdList(const std::string& detail_ids) {
  // With no callback and exceptions turned off, bad input yields a discarded value instead of a
  // throw. For example, "\"1\",\"2\"" becomes ["1","2"]. An empty id text becomes "[]", which
  // parses to an empty array and is accepted.
  Json list = Json::parse("[" + exchange::ToUtf8(detail_ids) + "]", nullptr, false);
  // The message carries the id text as received, not the converted one.
  if (list.is_discarded() || !list.is_array())
    throw PosValueError(G("明细ID列表无效：") + detail_ids);
  return list;
}

// The body and log texts shared by batch urge and batch serve. `name` is the operation's word,
// placed at the front of every log text, and `table` names the table in them.
PosResult BatchLines(PosContext& context, const char* path, const std::string& name,
                     const std::string& table, const std::string& table_id,
                     const std::string& detail_ids, const std::string& account_code,
                     const std::string& token, const std::string& order_no) {
  Json body = BuildReqHeader(context, token);
  body["orderNo"] = JsonString(order_no);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  // IdList runs before RunPosCall, so a malformed id list throws PosValueError to the caller and
  // no request is sent.
  body["detailIds"] = IdList(detail_ids);
  body["clientType"] = JsonString(context.identity.client_type);
  body["actionBy"] = JsonString(account_code);
  body["tableId"] = JsonString(table_id);
  // The success reader ignores the answer's content and logs only the name and the table.
  return RunPosCall(context, path, body,
                    {name + G("接口返回失败: 台号：") + table, G("  失败原因:"), name + G("失败："),
                     name + G("结果未知：台号：") + table + " "},
                    [&](const Json&) { return name + G("接口返回成功: 台号：") + table; });
}

}  // namespace

// Identifies the goods by sku id, not by a detail id, and sends the quantity through JsonQuantity.
PosResult RefundGoods(PosContext& context, const std::string& table, const std::string& bill_no,
                      double quantity, const std::string& reason, const std::string& account_code,
                      const std::string& token, const std::string& dish,
                      const std::string& sku_id) {
  Json body = BuildReqHeader(context, token);
  body["billNo"] = JsonString(bill_no);
  body["skuId"] = JsonString(sku_id);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  body["refundNum"] = JsonQuantity(quantity);
  body["refundReason"] = JsonString(reason);
  body["clientType"] = JsonString(context.identity.client_type);
  // Always sent as the number 1, not as text like the other members.
  body["refundGoodsType"] = 1;
  body["refundBy"] = JsonString(account_code);
  // Shared by the success, failure and unknown-result texts, so every log line names both table
  // and dish.
  std::string what = G("台号：") + table + G(" 菜品:") + dish;
  return RunPosCall(context, "order/refundGoods", body,
                    {G("退菜接口返回失败: ") + what, G("  失败原因:"), G("退菜失败："),
                     G("退菜结果未知：") + what + " "},
                    [&](const Json&) { return G("退菜接口返回成功: ") + what; });
}

// Built like RefundGoods, but the line is addressed by its detail id, and neither an account nor a
// reason is sent.
PosResult ModifyGoodsQty(PosContext& context, const std::string& table, const std::string& bill_no,
                         double quantity, const std::string& token, const std::string& dish,
                         const std::string& detail_id) {
  Json body = BuildReqHeader(context, token);
  body["billNo"] = JsonString(bill_no);
  body["detailId"] = JsonString(detail_id);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  body["goodsQty"] = JsonQuantity(quantity);
  body["clientType"] = JsonString(context.identity.client_type);
  std::string what = G("台号：") + table + G(" 菜品:") + dish;
  return RunPosCall(context, "order/modifyGoodsQty", body,
                    {G("重量确认接口返回失败: ") + what, G("  失败原因:"), G("重量确认失败："),
                     G("重量确认结果未知：") + what + " "},
                    [&](const Json&) { return G("重量确认接口返回成功: ") + what; });
}

// Only supplies the batchUrge path and its log name to BatchLines.
PosResult BatchUrge(PosContext& context, const std::string& table, const std::string& table_id,
                    const std::string& detail_ids, const std::string& account_code,
                    const std::string& token, const std::string& order_no) {
  return BatchLines(context, "order/batchUrge", G("催起菜"), table, table_id, detail_ids,
                    account_code, token, order_no);
}

// Only supplies the batchServe path and its log name to BatchLines.
PosResult BatchServe(PosContext& context, const std::string& table, const std::string& table_id,
                     const std::string& detail_ids, const std::string& account_code,
                     const std::string& token, const std::string& order_no) {
  return BatchLines(context, "order/batchServe", G("划菜"), table, table_id, detail_ids,
                    account_code, token, order_no);
}

}  // namespace gateway
