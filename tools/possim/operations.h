// The eleven POS operations possim serves under /vantry/, each acting on the POS tables.
#pragma once

#include <string>
#include <vector>

#include "db.h"
#include "fields.h"

namespace possim {

// What a carried-out operation answers: "msg" and "data".
struct Answer {
  std::string msg;
  Json data = Json::object();
};

// Runs inside one transaction; throws Refusal to answer success false (nothing changes).
using Operation = Answer (*)(Db& db, const Fields& body);

struct Route {
  const char* path;  // after /vantry/
  bool needs_token;  // reqHeader.accessToken must name a live session
  Operation run;
};

const std::vector<Route>& Routes();

// Device registration, business day and login (ops_device.cpp).
Answer Register(Db& db, const Fields& body);
Answer QueryDateAndShift(Db& db, const Fields& body);
Answer Login(Db& db, const Fields& body);
// Tables (ops_table_open.cpp, ops_table_change.cpp).
Answer TableOperate(Db& db, const Fields& body);
Answer OpenTable(Db& db, const Fields& body);        // KT
Answer OpenBookedTable(Db& db, const Fields& body);  // BKT
Answer ChangeTable(Db& db, const Fields& body);      // HT
Answer JoinTables(Db& db, const Fields& body);       // BT
Answer EditAfterOpen(Db& db, const Fields& body);
// Tickets (ops_print.cpp).
Answer BillTicket(Db& db, const Fields& body);
// Order lines (ops_order_lines.cpp) and order creation (ops_order_create.cpp).
Answer RefundGoods(Db& db, const Fields& body);
Answer ModifyGoodsQty(Db& db, const Fields& body);
Answer BatchUrge(Db& db, const Fields& body);
Answer BatchServe(Db& db, const Fields& body);
Answer CjcdCreate(Db& db, const Fields& body);

}  // namespace possim
