// Table operations on the POS server: open (KT), change table (HT), join tables (BT), open
// a booked table (BKT) and change the header of an open table (editAfterOpen). Table codes
// arrive as keyed on the handheld and are translated here.
#pragma once

#include <string>

#include "gateway/posapi/pos_context.h"

namespace gateway {

PosResult TableOperateKT(PosContext& context, const Operator& op, const std::string& remark,
                         const std::string& waiter, const std::string& person,
                         const std::string& table);

// operate_type "HT" or "BT".
PosResult TableOperateMove(PosContext& context, const Operator& op, const std::string& operate_type,
                           const std::string& to_table, const std::string& from_table,
                           const std::string& table);

PosResult TableOperateBKT(PosContext& context, const Operator& op, const std::string& table);

PosResult EditAfterOpen(PosContext& context, const Operator& op, const std::string& table,
                        const std::string& waiter, const std::string& person,
                        const std::string& bill_no);

}  // namespace gateway
