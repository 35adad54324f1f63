// DC: the order remark, the free table, the order creation and the replies.
#include "gateway/commands/order_commands.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/commands/command_processor.h"
#include "gateway/commands/command_request.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/mapping/lookups.h"
#include "gateway/posapi/order_creation.h"
#include "gateway/posapi/table_operations.h"

namespace gateway {

using exchange::G;
using exchange::Trim;

namespace {

// Joins codes with commas, with none before the first: {"A12", "B3"} gives "A12,B3".
std::string JoinCodes(const std::vector<std::string>& codes) {
  std::string text;
  for (const auto& code : codes) text += (text.empty() ? "" : ",") + code;
  return text;
}

}  // namespace

std::string OrderRemark(Database& db, const std::string& field) {
  ResultCache cache(db);
  return OrderRemark(cache, field);
}

std::string OrderRemark(ResultCache& cache, const std::string& field) {
  // An empty or non-numeric field is returned unchanged as the remark.
  if (field.empty() || !IsAllDigits(field)) return field;
  std::string pattern = "select * from tbl_goods_practice_handzr where is_active=1 ";
  std::vector<std::string> codes;
  // Reads three-column codes at columns 1, 4, 7 and 10: "001002" gives "001" and "002", and blank
  // codes are skipped.
  for (size_t first = 1; first <= 10; first += 3) {
    std::string code = Trim(exchange::Columns(field, first, first + 2));
    if (!code.empty()) codes.push_back(std::move(code));
  }
  if (!codes.empty()) {
    pattern += " and handzr_code in (";
    // Each code fills one '{}' placeholder of the pattern, in order.
    for (size_t i = 0; i < codes.size(); ++i) pattern += i == 0 ? "'{}'" : ",'{}'";
    pattern += ")";
  }
  const Rows& rows = cache.Open(Sql(std::move(pattern), std::move(codes)));
  std::string names;
  for (size_t i = 0; i < rows.size(); ++i) names += rows.Field(i, "practice_item_name") + " ";
  // Drops the space after the last name: "Hot Mild " becomes "Hot Mild".
  if (!Trim(names).empty()) names = Trim(names.substr(0, names.size() - 1));
  return names;
}

bool RunOrder(CommandRequest& request) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 7);
  std::string person = request.Field(3, 52, 53);
  std::string requests = request.Field(2, 20, 31);
  Operator op = request.HandOperator();
  // The statements of this order: the remark's practice codes come again on dish lines.
  ResultCache cache(context.db);
  std::string remark = OrderRemark(cache, requests);

  // A free table refuses the order when add_goods_must_kt is 1; otherwise it is opened here with
  // the remark and guest count. The opening's result is only logged, and the order goes on either
  // way.
  if (IsTableFree(context.db, context.config, table)) {
    if (context.config.add_goods_must_kt == 1) {
      std::string line = G("下单必须先开台！") + table;
      request.Reply(line);
      request.Log(line);
      return false;
    }
    PosResult opened = TableOperateKT(context.pos(), op, remark, "", person, table);
    request.Log(G("点菜自动开台:") + table + " " + opened.message);
  }

  // Read after the automatic opening so it reflects that opening.
  OpenTable open = GetOpenTable(context.db, context.config, table);
  request.Log(G("查询订单信息：TableCode:") + table + G(" 订单号：") + open.order_key +
              G(" BillNo：") + open.bill_no + " sTableCode:" + open.table_code +
              " sTableName:" + open.table_name);
  // The remark is written to the order master only when both an order key and a remark exist.
  if (!Trim(open.order_key).empty() && !Trim(remark).empty())
    context.db.ExecSql(Sql(" update tbl_order_master set order_remark='{}' where order_no='{}'",
                           {remark, open.order_key}));

  OrderCreationResult created =
      CjcdCreate(context.pos(), request.lines(), request.hand_no(), table, open, op, cache);
  // The header is kept only now, because CjcdCreate reads the dish lines from request.lines().
  request.KeepHeader();
  if (created.outcome_unknown) {
    // The POS may have booked the order: keyed again, it would be booked twice.
    request.ReplyOutcomeUnknown(G("点菜"), G(" 台号:") + table);
  } else {
    std::string line = (created.success ? G("点菜成功！") : G("点菜失败！")) + created.message;
    request.Reply(line);
    request.Log(line);
  }
  // The waiter must learn which lines the POS did not receive.
  for (const auto& [label, codes] : {std::pair{G("未找到菜品:"), &created.dishes_not_found},
                                     std::pair{G("未找到套餐:"), &created.set_meals_not_found}}) {
    if (codes->empty()) continue;
    request.Reply(label + JoinCodes(*codes));
    request.Log(label + JoinCodes(*codes));
  }
  request.LogEnd();
  // True even after a failed creation; only a refused free table returns false.
  return true;
}

}  // namespace gateway
