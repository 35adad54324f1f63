// Ticket printing on the POS's printers: pre-bill 8001, consumption bill 8003 and the
// table-keeping ticket 8004 (sent as a reprint).
#pragma once

#include <string>

#include "gateway/posapi/pos_context.h"

namespace gateway {

inline constexpr int kPreBill = 8001;
inline constexpr int kConsumptionBill = 8003;
inline constexpr int kTableKeepingTicket = 8004;

// `table` (as keyed) only names the table in the log lines.
PosResult BillTicket(PosContext& context, int ticket_type, const std::string& table,
                     const std::string& order_no, const std::string& account_code,
                     const std::string& token);

}  // namespace gateway
