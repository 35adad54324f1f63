// Look-ups and changes of the POS's tables and orders shared by the operations.
#pragma once

#include <optional>
#include <string>

#include "db.h"
#include "fields.h"

namespace possim {

struct TableRow {
  std::string table_id;
  std::string code;
  std::string name;
  int status = 0;  // 0 free; 1, 3, 4, 5 in use; anything else not available
  std::string order_key;
  std::string seats;
};

struct OpenOrder {
  std::string order_no;
  std::string bill_no;
  std::string table_id;  // the table the order belongs to (after a join: the target)
  std::string table_name;
};

// Refuses a groupId (and with `with_org` an orgId) other than the POS identity of
// tbl_local_cache POS_INFO.
void CheckIdentity(Db& db, const Fields& body, bool with_org);

// The usable table (not deleted, active) of a code; refuses an empty or unknown code.
TableRow RequireTable(Db& db, const std::string& code);
bool InUse(const TableRow& table);

// The open order (order_status 1 with its tbl_order_sale row) of an order or bill number.
std::optional<OpenOrder> FindOpenOrder(Db& db, const std::string& order_no);
OpenOrder RequireOpenOrder(Db& db, const std::string& order_no);
OpenOrder RequireOpenBill(Db& db, const std::string& bill_no);

// Opens a new order on a free table: tbl_order_sale, tbl_order_master, the table's status
// and order_key. Returns the order.
OpenOrder OpenOrderOn(Db& db, const TableRow& table, const std::string& person,
                      const std::string& waiter, const std::string& remark);

// order_total_amount = sum of qty × price over the order's lines that are not returned.
void UpdateOrderTotal(Db& db, const std::string& order_no);

}  // namespace possim
