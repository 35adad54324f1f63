// billTicket: possim prints nothing; it records each ticket in possim_ticket, with the
// order's total and line count at that moment, where a test can see it.
#include "operations.h"
#include "pos_state.h"

namespace possim {
namespace {

// Any other type gives nullptr, which BillTicket refuses.
const char* TicketName(const std::string& type) {
  if (type == "8001") return "预结单";
  if (type == "8003") return "消费单";
  if (type == "8004") return "留台单";
  return nullptr;
}

}  // namespace

Answer BillTicket(Db& db, const Fields& body) {
  const std::string& order_no = body.String("orderNo");
  CheckIdentity(db, body, true);
  body.String("clientType");
  const std::string& action_by = body.String("actionBy");
  // ticketType is read through NumberText, so both 8001 and 8001.0 arrive as "8001".
  std::string type = body.Number("ticketType");
  // reprint is optional, but when present it must be a boolean.
  bool reprint = body.Has("reprint") && body.Boolean("reprint");
  const char* name = TicketName(type);
  if (name == nullptr) throw Refusal("不支持的单据类型：" + type);
  OpenOrder order = RequireOpenOrder(db, order_no);
  // An aggregate without GROUP BY always returns one row. COALESCE gives "" when no table holds
  // the order, so tables[0] always exists.
  Rows tables =
      db.Query({"SELECT COALESCE(GROUP_CONCAT(table_code ORDER BY table_id), '') AS codes FROM "
                "tbl_table_info"
                " WHERE order_key = ?",
                {order.order_no}});
  // The total and the count of lines not returned are read from the order as it is at this moment.
  db.Exec(
      {"INSERT INTO possim_ticket (order_no, bill_no, table_code, table_name, ticket_type, "
       "ticket_name, reprint,"
       " action_by, total_amount, line_count, printed_at)"
       " SELECT m.order_no, m.bill_no, ?, ?, ?, ?, ?, ?, m.order_total_amount,"
       " (SELECT COUNT(*) FROM tbl_order_detail d WHERE d.order_no = m.order_no AND "
       "d.is_refund_goods <> 1), NOW()"
       " FROM tbl_order_master m WHERE m.order_no = ?",
       {tables[0]["codes"], order.table_name, type, name, reprint ? "1" : "0", action_by,
        order.order_no}});
  Answer answer{std::string(name) + "已送打印"};
  // Read right after the insert, LastInsertId is this ticket's id.
  answer.data["ticketId"] = std::to_string(db.LastInsertId());
  return answer;
}

}  // namespace possim
