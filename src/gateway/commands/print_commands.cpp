#include "gateway/commands/print_commands.h"

#include "exchange/gbk.h"
#include "gateway/commands/command_request.h"
#include "gateway/core/config.h"
#include "gateway/mapping/lookups.h"
#include "gateway/posapi/ticket_operations.h"

namespace gateway {

using exchange::G;

namespace {

// DXFD and DJZD differ only in the ticket and its name in the texts.
bool RunPrint(CommandRequest& request, int ticket_type, const std::string& ticket) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 4);
  request.KeepHeader();
  request.Log(G("打印") + ticket + ":" + G(" 机号:") + request.hand_no() + G("台号:") + table);
  Operator op = request.HandOperator();
  OpenTable open = GetOpenTable(context.db, context.config, table);
  PosResult result =
      BillTicket(context.pos(), ticket_type, table, open.order_key, op.account_code, op.token);
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(G("打印") + ticket, G(" 台号:") + table);
  } else if (result.ok()) {
    request.Reply(G("打印") + ticket + G("成功"));
    request.Log(G("打印") + ticket + G("成功:") + G("台号:") + table);
  } else {
    request.Reply(G("打印") + ticket + G("失败") + result.message);
    request.Log(G("打印") + ticket + G("失败: ") + result.message);
  }
  request.LogEnd();
  return true;
}

}  // namespace

bool RunPrintDefaultTicket(CommandRequest& request) {
  // Only prn_def_ticket equal to 1 prints the table-keeping ticket. Any other value, zero
  // included, prints the consumption bill.
  bool keeping = request.context().config.prn_def_ticket == 1;
  return RunPrint(request, keeping ? kTableKeepingTicket : kConsumptionBill,
                  keeping ? G("留台单") : G("消费明细单"));
}

bool RunPrintPreBill(CommandRequest& request) {
  return RunPrint(request, kPreBill, G("预结单"));
}

}  // namespace gateway
