// Shared look-ups and changes of tables and orders.
#include "pos_state.h"

#include <cstdio>

namespace possim {

// Compares the body's groupId, and with `with_org` its orgId, with orgInfo in the cached POS_INFO
// JSON; if the query returns several rows, the last one is used.
void CheckIdentity(Db& db, const Fields& body, bool with_org) {
  const std::string& group_id = body.String("groupId");
  // orgId is read only with `with_org`, so its absence is refused only then.
  std::string org_id = with_org ? body.String("orgId") : "";
  Rows rows =
      db.Query({"SELECT local_value FROM tbl_local_cache WHERE local_key = 'POS_INFO'", {}});
  if (rows.empty()) throw Refusal("门店信息未初始化");
  // Parsing without exceptions gives a discarded value for bad text, which fails is_object and
  // gets the same refusal as a missing row.
  Json info = Json::parse(rows.back()["local_value"], nullptr, false);
  if (!info.is_object() || !info.contains("orgInfo") || !info["orgInfo"].is_object())
    throw Refusal("门店信息未初始化");
  const Json& org = info["orgInfo"];
  // Non-string cache values are compared by their dumped text, so a cached number 123 matches a
  // body text "123".
  auto text = [](const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
  };
  if (!org.contains("groupId") || text(org["groupId"]) != group_id)
    throw Refusal("集团编号不符：" + group_id);
  if (with_org && (!org.contains("orgId") || text(org["orgId"]) != org_id))
    throw Refusal("门店编号不符：" + org_id);
}

TableRow RequireTable(Db& db, const std::string& code) {
  if (code.empty()) throw Refusal("桌台编码不能为空");
  Rows rows =
      db.Query({"SELECT table_id, table_code, table_name, table_status, order_key, person FROM "
                "tbl_table_info"
                " WHERE table_code = ? AND is_del = 0 AND is_active = 1",
                {code}});
  if (rows.empty()) throw Refusal("桌台不存在：" + code);
  const Row& row = rows[0];
  // The status text is converted with stoi; `seats` is taken from the person column.
  return {row["table_id"],  row["table_code"], row["table_name"], std::stoi(row["table_status"]),
          row["order_key"], row["person"]};
}

// Both parts must hold: a status of 1, 3, 4 or 5 alone with an empty order_key does not count as
// in use, and RequireFree then refuses such a table with its second message because the status is
// not 0.
bool InUse(const TableRow& table) {
  return (table.status == 1 || table.status == 3 || table.status == 4 || table.status == 5) &&
         !table.order_key.empty();
}

namespace {

// `column` is spliced into the SQL text and is only given fixed column names in this file. Only
// orders whose master row has status 1 count, and the first row is used.
std::optional<OpenOrder> FindBy(Db& db, const char* column, const std::string& value) {
  Rows rows = db.Query(
      {std::string("SELECT s.order_no, s.bill_no, s.table_id, s.table_name FROM tbl_order_sale s"
                   " JOIN tbl_order_master m ON m.order_no = s.order_no"
                   " WHERE m.order_status = 1 AND s.") +
           column + " = ?",
       {value}});
  if (rows.empty()) return std::nullopt;
  return OpenOrder{rows[0]["order_no"], rows[0]["bill_no"], rows[0]["table_id"],
                   rows[0]["table_name"]};
}

}  // namespace

std::optional<OpenOrder> FindOpenOrder(Db& db, const std::string& order_no) {
  return FindBy(db, "order_no", order_no);
}

OpenOrder RequireOpenOrder(Db& db, const std::string& order_no) {
  if (order_no.empty()) throw Refusal("订单号不能为空");
  auto order = FindBy(db, "order_no", order_no);
  if (!order) throw Refusal("订单不存在或已结账：" + order_no);
  return *order;
}

OpenOrder RequireOpenBill(Db& db, const std::string& bill_no) {
  if (bill_no.empty()) throw Refusal("账单号不能为空");
  auto order = FindBy(db, "bill_no", bill_no);
  if (!order) throw Refusal("账单不存在或已结账：" + bill_no);
  return *order;
}

OpenOrder OpenOrderOn(Db& db, const TableRow& table, const std::string& person,
                      const std::string& waiter, const std::string& remark) {
  // Order numbers run per calendar day (ORD + date + four digits), bill numbers across days.
  Rows day = db.Query({"SELECT DATE_FORMAT(NOW(), '%Y%m%d') AS today", {}});
  std::string prefix = "ORD" + day[0]["today"];
  // SUBSTRING from 12 skips "ORD" plus the eight date digits, and LENGTH 15 limits the match to
  // four-digit sequences. If the day's highest is …0007 the next is 0008; with none yet today,
  // 0001.
  Rows last =
      db.Query({"SELECT COALESCE(MAX(CAST(SUBSTRING(order_no, 12) AS UNSIGNED)), 0) AS seq FROM "
                "tbl_order_master"
                " WHERE order_no LIKE CONCAT(?, '%') AND LENGTH(order_no) = 15",
                {prefix}});
  char order_no[32];
  std::snprintf(order_no, sizeof order_no, "%s%04llu", prefix.c_str(),
                std::stoull(last[0]["seq"]) + 1);
  // Bill numbers run over all rows of the form B plus digits: a highest B0042 gives B0043; %04 is
  // only a minimum width.
  Rows bills =
      db.Query({"SELECT COALESCE(MAX(CAST(SUBSTRING(bill_no, 2) AS UNSIGNED)), 0) AS seq FROM "
                "tbl_order_master"
                " WHERE bill_no REGEXP '^B[0-9]+$'",
                {}});
  char bill_no[32];
  std::snprintf(bill_no, sizeof bill_no, "B%04llu", std::stoull(bills[0]["seq"]) + 1);

  // An empty person is stored as "0".
  db.Exec(
      {"INSERT INTO tbl_order_sale (order_no, table_id, bill_no, table_name, person, waiter_name, "
       "open_time)"
       " VALUES (?, ?, ?, ?, ?, ?, NOW())",
       {order_no, table.table_id, bill_no, table.name, person.empty() ? "0" : person, waiter}});
  db.Exec(
      {"INSERT INTO tbl_order_master (order_no, bill_no, table_id, order_total_amount, "
       "order_remark,"
       " order_status) VALUES (?, ?, ?, 0, ?, 1)",
       {order_no, bill_no, table.table_id, remark}});
  // Status 1 and order_key set to the new order number make InUse true for this table afterwards.
  db.Exec({"UPDATE tbl_table_info SET table_status = 1, order_key = ? WHERE table_id = ?",
           {order_no, table.table_id}});
  return {order_no, bill_no, table.table_id, table.name};
}

// Recomputes the total from the detail rows; with no counted rows the total is 0. Rows whose
// is_refund_goods is NULL are left out too, because NULL <> 1 is not true in SQL.
void UpdateOrderTotal(Db& db, const std::string& order_no) {
  db.Exec(
      {"UPDATE tbl_order_master SET order_total_amount = (SELECT COALESCE(SUM(goods_qty * "
       "sales_price), 0)"
       " FROM tbl_order_detail WHERE order_no = ? AND is_refund_goods <> 1) WHERE order_no = ?",
       {order_no, order_no}});
}

}  // namespace possim
