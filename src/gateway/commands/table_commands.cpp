#include "gateway/commands/table_commands.h"

#include "exchange/gbk.h"
#include "gateway/commands/command_request.h"
#include "gateway/core/database.h"
#include "gateway/mapping/lookups.h"
#include "gateway/posapi/table_operations.h"

namespace gateway {

using exchange::G;

bool RunOpenTable(CommandRequest& request) {
  // KT columns: table 1-4, persons 6-7, waiter 9-13. The table range matches the KT entry that
  // RequestTables reads.
  std::string table = request.Field(2, 1, 4);
  std::string person = request.Field(2, 6, 7);
  std::string waiter = request.Field(2, 9, 13);
  // The raw second line is logged before the header is kept.
  request.Log(request.lines()[1]);
  request.KeepHeader();
  Operator op = request.HandOperator();
  request.Log(G("开台！台号:") + table + G(" 员工:") + op.account_code + G(" 机号:") +
              request.hand_no() + G(" 人数:") + person + G(" 服务员:") + waiter);
  PosResult result = TableOperateKT(request.context().pos(), op, "", waiter, person, table);
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(G("开台"), G(" 台位:") + table);
  } else if (result.ok()) {
    request.Reply(G("开台成功"));
    request.Log(G("开台成功: 台位:") + table);
  } else {
    request.Reply(G("开台失败") + result.message);
    request.Log(G("开台失败: 台位:") + table + " " + result.message);
  }
  request.LogEnd();
  return true;
}

bool RunEditTableHeader(CommandRequest& request) {
  // XGTT columns: table 1-7, persons 9-11, waiter 12-16.
  std::string table = request.Field(2, 1, 7);
  std::string person = request.Field(2, 9, 11);
  std::string waiter = request.Field(2, 12, 16);
  request.KeepHeader();
  request.Log(G("修改账单: 机号:") + request.hand_no() + G("台号:") + table + G("人数:") + person);
  Operator op = request.HandOperator();
  CommandContext& context = request.context();
  // The header change is sent for the bill number of the table's open order.
  OpenTable open = GetOpenTable(context.db, context.config, table);
  PosResult result = EditAfterOpen(context.pos(), op, table, waiter, person, open.bill_no);
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(G("修改台头"), G(" 台号:") + table);
  } else if (result.ok()) {
    request.Reply(G("修改台头成功"));
    request.Log(G("修改台头成功:台号:") + table);
  } else {
    request.Reply(G("修改台头失败") + result.message);
    request.Log(G("修改台头失败: 台号:") + table + "  " + result.message);
  }
  request.LogEnd();
  return true;
}

namespace {

// HT and BT differ only in their texts and operation type.
bool RunMoveTable(CommandRequest& request, const char* operate_type, const std::string& name) {
  // Source at 1-7 and target at 9-15, the same ranges as the HT and BT entries of RequestTables,
  // so requests for either table are serialised.
  std::string source = request.Field(2, 1, 7);
  std::string target = request.Field(2, 9, 15);
  request.KeepHeader();
  Operator op = request.HandOperator();
  request.Log(name + G(": 机号:") + request.hand_no() + G("台号:") + source + "=>" + target);
  PosResult result =
      TableOperateMove(request.context().pos(), op, operate_type, target, source, target);
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(name, G(" 台号:") + source + "=>" + target);
  } else if (result.ok()) {
    request.Reply(name + G("成功"));
    request.Log(name + G("成功:台号:") + source + "=>" + target);
  } else {
    request.Reply(name + G("失败") + result.message);
    request.Log(name + G("失败: ") + result.message);
  }
  request.LogEnd();
  return true;
}

}  // namespace

bool RunChangeTable(CommandRequest& request) {
  return RunMoveTable(request, "HT", G("换台"));
}

bool RunJoinTables(CommandRequest& request) {
  return RunMoveTable(request, "BT", G("并台"));
}

bool RunBookingArrival(CommandRequest& request) {
  // CT keeps its table at columns 2-5, one column later than KT.
  std::string table = request.Field(2, 2, 5);
  request.Log(request.lines()[1]);
  request.KeepHeader();
  Operator op = request.HandOperator();
  request.Log(G("预订抵达！台号:") + table + G(" 员工:") + op.account_code + G(" 机号:") +
              request.hand_no());
  // Only the operator and the table code are sent.
  PosResult result = TableOperateBKT(request.context().pos(), op, table);
  if (result.outcome_unknown) {
    request.ReplyOutcomeUnknown(G("预订抵达开台"), G(" 台位:") + table);
  } else if (result.ok()) {
    request.Reply(G("预订抵达开台成功"));
    request.Log(G("预订抵达开台成功: 台位:") + table);
  } else {
    request.Reply(G("预订抵达开台失败") + result.message);
    request.Log(G("预订抵达开台失败: 台位:") + table + " " + result.message);
  }
  request.LogEnd();
  return true;
}

}  // namespace gateway
