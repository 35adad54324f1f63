/*
 * Builds the JSON bodies of the table operations and hands each one to RunPosCall with its log
 * texts. KT, HT/BT and BKT post to table/tableOperate, and the header change posts to
 * table/editAfterOpen. Each body starts with the request header carrying the operator's token.
 * Keyed table codes are translated with the "TB" category before use, and a waiter code is looked
 * up as an account for the waiter fields. BKT first refreshes the business day so that its booking
 * lookup matches the current date and shift.
 */
#include "gateway/posapi/table_operations.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/mapping/lookups.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/posapi/pos_answer.h"
#include "gateway/posapi/pos_call.h"

namespace gateway {

using exchange::G;

namespace {

// Passes the category "TB" to TranslateKeyedCode along with the database and settings; every table
// code sent to the POS goes through here.
std::string PosTableCode(PosContext& context, const std::string& keyed) {
  return TranslateKeyedCode(context.db, context.config, "TB", keyed);
}

// groupId, orgId, clientType and actionBy, which open most table bodies.
void AddOrigin(Json& body, const PosContext& context, const Operator& op) {
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  body["clientType"] = JsonString(context.identity.client_type);
  body["actionBy"] = JsonString(op.account_code);
}

// The fixed dine-in order type and cashier channel of KT, HT and BT.
void AddDineIn(Json& body) {
  // These fixed values are shared by KT, HT and BT; BKT and editAfterOpen do not call this
  // function.
  body["orderTypeCode"] = "3";
  body["orderTypeName"] = JsonString(G("堂食"));
  body["channelCode"] = 6;
  body["channelName"] = JsonString(G("收银POS"));
}

// A member of the answer's data, read in place.
std::string DataText(const Json& answer, const char* key) {
  // FindMember's result goes straight into ReadText, so ReadText alone decides what happens when
  // "data" or the key is missing; a throw from it inside a success reader becomes an error of the
  // call.
  return ReadText(FindMember(&answer, "data"), key);
}

}  // namespace

PosResult TableOperateKT(PosContext& context, const Operator& op, const std::string& remark,
                         const std::string& waiter, const std::string& person,
                         const std::string& table) {
  // All database lookups come before RunPosCall, so anything they throw leaves this function
  // before a request is posted.
  std::string table_code = PosTableCode(context, table);
  UserAccount service = GetUserAccount(context.db, waiter);
  Json body = BuildReqHeader(context, op.token);
  AddOrigin(body, context, op);
  AddDineIn(body);
  body["operateType"] = "KT";
  body["tableCode"] = JsonString(table_code);
  body["person"] = JsonString(person);
  body["remark"] = JsonString(remark);
  body["openEmpId"] = JsonString(op.account_id);
  body["openEmpName"] = JsonString(op.account_name);
  body["serviceEmps"] = Json::array();
  // The waiter is listed only when both the account id and the user name are non-blank after
  // trimming; a waiter with an id but a blank name still leaves serviceEmps as an empty array.
  if (!exchange::Trim(service.account_id).empty() && !exchange::Trim(service.user_name).empty()) {
    Json waiter_entry = Json::object();
    waiter_entry["accountId"] = JsonString(service.account_id);
    waiter_entry["accountName"] = JsonString(service.user_name);
    body["serviceEmps"].push_back(std::move(waiter_entry));
  }
  // The four texts fill failure_head, failure_separator, error_prefix and unknown_prefix in that
  // order; the unknown prefix makes a time-out after sending come back as outcome_unknown.
  return RunPosCall(context, "table/tableOperate", body,
                    {G("开台接口返回失败: 台号：") + table, G("  失败原因:"), G("开台失败："),
                     G("开台结果未知：台号：") + table + " "},
                    [&](const Json& answer) {
                      return G("开台接口返回成功: ") + table + " [" +
                             DataText(answer, "tableName") + "]";
                    });
}

PosResult TableOperateMove(PosContext& context, const Operator& op, const std::string& operate_type,
                           const std::string& to_table, const std::string& from_table,
                           const std::string& table) {
  std::string to_code = PosTableCode(context, to_table);
  std::string from_code = PosTableCode(context, from_table);
  std::string table_code = PosTableCode(context, table);
  Json body = BuildReqHeader(context, op.token);
  body["billNo"] = "";
  body["orderNo"] = "";
  body["currentTime"] = "0";
  AddOrigin(body, context, op);
  AddDineIn(body);
  body["operateType"] = JsonString(operate_type);
  body["fromTableCode"] = JsonString(from_code);
  body["toTableCode"] = JsonString(to_code);
  body["tableCode"] = JsonString(table_code);
  body["openEmpId"] = JsonString(op.account_id);
  body["openEmpName"] = JsonString(op.account_name);
  // Any operate_type other than "BT" is logged under the change-table name.
  std::string name = operate_type == "BT" ? G("并台") : G("换台");
  // The parameters take to_table before from_table, but the log shows from_table=>to_table: moving
  // table 12 to table 15 logs "12=>15".
  std::string tables = from_table + "=>" + to_table;
  return RunPosCall(context, "table/tableOperate", body,
                    {name + G("接口返回失败: 台号：") + tables, G("  失败原因:"),
                     name + G("失败："), name + G("结果未知：台号：") + tables + " "},
                    [&](const Json&) { return name + G("接口返回成功: ") + tables; });
}

PosResult TableOperateBKT(PosContext& context, const Operator& op, const std::string& table) {
  std::string table_code = PosTableCode(context, table);
  // table_id is read from the local tbl_table_info by the translated code, not by the code as
  // keyed.
  std::string table_id = FirstValue(
      context.db, Sql("select table_id from tbl_table_info where table_code='{}'", {table_code}),
      "table_id");
  // The business day is refreshed first because the booking query below filters on context.day's
  // date and shift name.
  QueryDateAndShift(context);
  // Only bookings of this table with order_status=1 in the current date and shift are considered;
  // the ext_order_no that FirstValue returns becomes orderNo.
  std::string booking =
      FirstValue(context.db,
                 Sql(" select ext_order_no from tbl_book_order  where table_brand='{}' and "
                     "order_status=1 and work_date='{}' and classes='{}'",
                     {table_code, context.day.business_date, context.day.shift_name}),
                 "ext_order_no");
  Json body = BuildReqHeader(context, op.token);
  AddOrigin(body, context, op);
  // Here orderTypeCode is a JSON number, whereas AddDineIn writes the text "3" for KT, HT and BT.
  body["orderTypeCode"] = 3;
  body["operateType"] = "BKT";
  body["tableId"] = JsonString(table_id);
  body["tableCode"] = JsonString(table_code);
  body["orderNo"] = JsonString(booking);
  body["openEmpId"] = JsonString(op.account_id);
  body["openEmpName"] = JsonString(op.account_name);
  return RunPosCall(context, "table/tableOperate", body,
                    {G("预订开台接口返回失败: 台号：") + table, G("  失败原因:"),
                     G("预订开台失败："), G("预订开台结果未知：台号：") + table + " "},
                    [&](const Json& answer) {
                      return G("预订开台接口返回成功: ") + table + " [" +
                             DataText(answer, "tableName") + "]";
                    });
}

PosResult EditAfterOpen(PosContext& context, const Operator& op, const std::string& table,
                        const std::string& waiter, const std::string& person,
                        const std::string& bill_no) {
  std::string table_code = PosTableCode(context, table);
  UserAccount service = GetUserAccount(context.db, waiter);
  Json body = BuildReqHeader(context, op.token);
  // Builds the origin fields by hand in its own order instead of using AddOrigin, and sends the
  // operator's id as a number under openTableId.
  body["billNo"] = JsonString(bill_no);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  body["clientType"] = JsonString(context.identity.client_type);
  body["businessType"] = "3";
  body["currPerson"] = JsonString(person);
  body["actionBy"] = JsonString(op.account_code);
  body["openTableId"] = JsonNumber(op.account_id);
  body["openTableName"] = JsonString(op.account_name);
  body["orderRemark"] = "";
  body["tableCode"] = JsonString(table_code);
  // The waiter's id and name go out as single texts even when blank, whereas KT leaves the waiter
  // out in that case.
  body["waiterIds"] = JsonString(service.account_id);
  body["waiterNames"] = JsonString(service.user_name);
  return RunPosCall(context, "table/editAfterOpen", body,
                    {G("修改台头接口返回失败: 台号：") + table, G("  失败原因:"),
                     G("修改台头失败："), G("修改台头结果未知：台号：") + table + " "},
                    [&](const Json&) { return G("修改台头接口返回成功: 台号：") + table; });
}

}  // namespace gateway
