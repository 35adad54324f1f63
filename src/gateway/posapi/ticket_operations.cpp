/*
 * Posts a print request for one order to print/billTicket and names the ticket by its type in both
 * the body and the log texts. The operator's token and account code are passed as plain arguments
 * rather than as an Operator.
 */
#include "gateway/posapi/ticket_operations.h"

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_call.h"

namespace gateway {

using exchange::G;

PosResult BillTicket(PosContext& context, int ticket_type, const std::string& table,
                     const std::string& order_no, const std::string& account_code,
                     const std::string& token) {
  Json body = BuildReqHeader(context, token);
  body["orderNo"] = JsonString(order_no);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  body["clientType"] = JsonString(context.identity.client_type);
  body["actionBy"] = JsonString(account_code);
  body["ticketType"] = ticket_type;
  // Only the table-keeping ticket carries reprint=true; the other types leave the member out of
  // the body.
  if (ticket_type == kTableKeepingTicket) body["reprint"] = true;
  // Any type other than the pre-bill or the table-keeping ticket, 8003 or not, is logged under the
  // consumption-bill name.
  std::string name = ticket_type == kPreBill              ? G("打印预结单")
                     : ticket_type == kTableKeepingTicket ? G("打印留台单")
                                                          : G("打印消费单");
  return RunPosCall(context, "print/billTicket", body,
                    {name + G("接口返回失败: 台号：") + table, G("  失败原因:"), name + G("失败："),
                     name + G("结果未知：台号：") + table + " "},
                    [&](const Json&) { return name + G("接口返回成功: 台号：") + table; });
}

}  // namespace gateway
