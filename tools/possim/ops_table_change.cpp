// Changing a table (HT), joining tables (BT) and editing an open table's header.
#include "operations.h"
#include "pos_state.h"
#include "table_rules.h"

namespace possim {
namespace {

struct TablePair {
  TableRow from, to;
};

// The members HT and BT share; the from-table must be in use.
TablePair ReadTablePair(Db& db, const Fields& body) {
  // These members are read only so that a missing or non-string one is refused; their values are
  // unused.
  body.String("billNo");
  body.String("orderNo");
  body.String("currentTime");
  CheckDineInMembers(db, body);
  const std::string& from_code = body.String("fromTableCode");
  const std::string& to_code = body.String("toTableCode");
  body.String("tableCode");
  body.String("openEmpId");
  body.String("openEmpName");
  // Both tables are looked up by the codes in the body, not by tableCode.
  TablePair pair{RequireTable(db, from_code), RequireTable(db, to_code)};
  // A table cannot be moved to or joined with itself.
  if (pair.from.table_id == pair.to.table_id) throw Refusal("原桌台与目标桌台相同：" + from_code);
  if (!InUse(pair.from)) throw Refusal("原桌台未开台：" + pair.from.name);
  return pair;
}

}  // namespace

Answer ChangeTable(Db& db, const Fields& body) {
  auto [from, to] = ReadTablePair(db, body);
  // The target must be unused and have status 0.
  if (InUse(to)) throw Refusal("目标桌台已占用：" + to.name);
  if (to.status != 0) throw Refusal("目标桌台当前不可用：" + to.name);
  OpenOrder order = RequireOpenOrder(db, from.order_key);
  // The target takes over the from-table's status and order key, and then the from-table is freed.
  db.Exec({"UPDATE tbl_table_info SET table_status = ?, order_key = ? WHERE table_id = ?",
           {std::to_string(from.status), from.order_key, to.table_id}});
  db.Exec({"UPDATE tbl_table_info SET table_status = 0, order_key = '' WHERE table_id = ?",
           {from.table_id}});
  // A table joined into another table's order only leaves that order; its owner stays.
  if (order.table_id == from.table_id) {
    // The sale and master rows follow the move only when the order belongs to the from-table.
    db.Exec({"UPDATE tbl_order_sale SET table_id = ?, table_name = ? WHERE order_no = ?",
             {to.table_id, to.name, order.order_no}});
    db.Exec({"UPDATE tbl_order_master SET table_id = ? WHERE order_no = ?",
             {to.table_id, order.order_no}});
  }
  Answer answer{"换台成功"};
  answer.data["orderNo"] = order.order_no;
  answer.data["tableName"] = to.name;
  return answer;
}

Answer JoinTables(Db& db, const Fields& body) {
  auto [from, to] = ReadTablePair(db, body);
  // Both tables must be in use. Tables already sharing an order, such as two that were joined
  // before, are refused.
  if (!InUse(to)) throw Refusal("目标桌台未开台：" + to.name);
  if (from.order_key == to.order_key)
    throw Refusal("两桌已是同一账单：" + from.name + "，" + to.name);
  OpenOrder joined = RequireOpenOrder(db, from.order_key);
  OpenOrder target = RequireOpenOrder(db, to.order_key);
  // The from-table's lines and guests move to the target's order; its own order ends as
  // merged (order_status 3) and every table on it now points at the target's order.
  db.Exec({"UPDATE tbl_order_detail SET order_no = ?, bill_no = ? WHERE order_no = ?",
           {target.order_no, target.bill_no, joined.order_no}});
  // The joined order's guests are added to the target's before the joined sale row is deleted. The
  // reverse order would lose them.
  db.Exec(
      {"UPDATE tbl_order_sale t JOIN tbl_order_sale f ON f.order_no = ? SET t.person = t.person + "
       "f.person"
       " WHERE t.order_no = ?",
       {joined.order_no, target.order_no}});
  db.Exec({"DELETE FROM tbl_order_sale WHERE order_no = ?", {joined.order_no}});
  db.Exec(
      {"UPDATE tbl_order_master SET order_status = 3, order_total_amount = 0 WHERE order_no = ?",
       {joined.order_no}});
  // Every table on the joined order is repointed, including tables joined into it earlier, so none
  // is left pointing at the merged order.
  db.Exec({"UPDATE tbl_table_info SET order_key = ? WHERE order_key = ?",
           {target.order_no, joined.order_no}});
  // The total is recomputed because the target now holds the moved lines.
  UpdateOrderTotal(db, target.order_no);
  Answer answer{"并台成功"};
  answer.data["orderNo"] = target.order_no;
  answer.data["tableName"] = to.name;
  return answer;
}

Answer EditAfterOpen(Db& db, const Fields& body) {
  const std::string& bill_no = body.String("billNo");
  CheckIdentity(db, body, true);
  body.String("clientType");
  body.String("businessType");
  // An empty result from CheckPerson leaves the guest count as it is.
  std::string person = CheckPerson(body.String("currPerson"));
  body.String("actionBy");
  body.Number("openTableId");
  body.String("openTableName");
  const std::string& remark = body.String("orderRemark");
  const std::string& code = body.String("tableCode");
  const std::string& waiter_id = body.String("waiterIds");
  body.String("waiterNames");
  OpenOrder order = RequireOpenBill(db, bill_no);
  TableRow table = RequireTable(db, code);
  // The table given must currently hold this bill's order.
  if (table.order_key != order.order_no) throw Refusal("账单与桌台不符：" + bill_no + "，" + code);
  // Each header value is written only when it is not empty, so an empty member leaves that value
  // unchanged and cannot clear it.
  if (!person.empty())
    db.Exec({"UPDATE tbl_order_sale SET person = ? WHERE order_no = ?", {person, order.order_no}});
  if (!waiter_id.empty())
    db.Exec({"UPDATE tbl_order_sale SET waiter_name = ? WHERE order_no = ?",
             {RequireWaiter(db, waiter_id), order.order_no}});
  if (!remark.empty())
    db.Exec({"UPDATE tbl_order_master SET order_remark = ? WHERE order_no = ?",
             {remark, order.order_no}});
  Answer answer{"修改成功"};
  answer.data["billNo"] = order.bill_no;
  return answer;
}

}  // namespace possim
