// tableOperate: the dispatch on operateType, opening a table (KT) and opening a booked
// table (BKT).
#include "operations.h"
#include "pos_state.h"
#include "table_rules.h"

namespace possim {
namespace {

// Builds the success answer from the opened order and the table row; tableName comes from the
// order, which OpenOrderOn fills from the table's name, while tableCode comes from the row.
Answer Opened(const OpenOrder& order, const TableRow& table) {
  Answer answer{"开台成功"};
  answer.data["tableName"] = order.table_name;
  answer.data["tableCode"] = table.code;
  answer.data["orderNo"] = order.order_no;
  answer.data["billNo"] = order.bill_no;
  return answer;
}

// The in-use check runs first, so a table holding an open order gets the more specific message;
// after that, only status 0 passes.
void RequireFree(const TableRow& table) {
  if (InUse(table)) throw Refusal("桌台已开台：" + table.name);
  if (table.status != 0) throw Refusal("桌台当前不可开台：" + table.name);
}

}  // namespace

// Only KT, HT, BT and BKT are served; any other value, an empty one included, is refused with the
// value in the message.
Answer TableOperate(Db& db, const Fields& body) {
  const std::string& type = body.String("operateType");
  if (type == "KT") return OpenTable(db, body);
  if (type == "HT") return ChangeTable(db, body);
  if (type == "BT") return JoinTables(db, body);
  if (type == "BKT") return OpenBookedTable(db, body);
  throw Refusal("不支持的操作类型：" + type);
}

Answer OpenTable(Db& db, const Fields& body) {
  // Member checks run before the table look-up, so a bad body is refused even when the table code
  // is unknown.
  CheckDineInMembers(db, body);
  const std::string& code = body.String("tableCode");
  std::string person = CheckPerson(body.String("person"));
  const std::string& remark = body.String("remark");
  // The opener's id and name are read only so that a missing or wrong-kind member refuses the
  // call; their values are not used.
  body.String("openEmpId");
  body.String("openEmpName");
  const Json& emps = body.Array("serviceEmps");
  // The first service employee's name becomes the order's waiter, but every employee is still
  // checked by RequireWaiter; an empty array leaves the waiter empty.
  std::string waiter;
  for (size_t i = 0; i < emps.size(); ++i) {
    Fields emp(emps[i], "serviceEmps[" + std::to_string(i) + "]");
    std::string name = RequireWaiter(db, emp.String("accountId"));
    emp.String("accountName");
    if (waiter.empty()) waiter = name;
  }
  // The table is looked up only after every member check, and the free check runs just before the
  // order is opened.
  TableRow table = RequireTable(db, code);
  RequireFree(table);
  return Opened(OpenOrderOn(db, table, person, waiter, remark), table);
}

Answer OpenBookedTable(Db& db, const Fields& body) {
  // With `true` the orgId must match the POS identity as well as the groupId.
  CheckIdentity(db, body, true);
  body.String("clientType");
  body.String("actionBy");
  body.Number("orderTypeCode");
  const std::string& table_id = body.String("tableId");
  const std::string& code = body.String("tableCode");
  const std::string& booking_no = body.String("orderNo");
  body.String("openEmpId");
  body.String("openEmpName");
  TableRow table = RequireTable(db, code);
  // The tableId sent must belong to the table found by code, so a mismatched pair is refused
  // before any booking is searched.
  if (table_id != table.table_id) throw Refusal("桌台信息不符：tableId " + table_id);
  if (booking_no.empty()) throw Refusal("没有找到该桌台的预订单");
  // Only bookings with status 1 for this booking number and this table code qualify; if several
  // match, the first row is used.
  Rows bookings =
      db.Query({"SELECT id, order_user_name, order_user_title, person FROM tbl_book_order"
                " WHERE ext_order_no = ? AND table_brand = ? AND order_status = 1",
                {booking_no, code}});
  if (bookings.empty()) throw Refusal("预订单不存在或已失效：" + booking_no);
  // The free check comes after the booking check, so a missing booking is reported even for a busy
  // table.
  RequireFree(table);
  const Row& booking = bookings[0];
  // The remark is "预订 ", then the booker's name and title run together, a space, and the booking
  // number.
  std::string remark =
      "预订 " + booking["order_user_name"] + booking["order_user_title"] + " " + booking_no;
  // The seats come from the booking's person column, and no waiter is given.
  OpenOrder order = OpenOrderOn(db, table, booking["person"], "", remark);
  // The guests arrived: the booking is done (3; 1 is open, 2 cancelled).
  db.Exec({"UPDATE tbl_book_order SET order_status = 3 WHERE id = ?", {booking["id"]}});
  return Opened(order, table);
}

}  // namespace possim
