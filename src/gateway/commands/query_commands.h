// Handlers of the commands that only read: a table's bill (ZDCX), whether a table is free
// (THKX), the sold-out list (GQLB), the bookings of the current shift (YDHZ) or of one
// table (THYD), and the free tables summed up (KXHZ) or listed (LBKX).
//
// They answer from the local database, one reply line per result row; the booking queries
// first ask the POS server for its business day and shift. A statement that fails, and a
// business day the POS server does not give, fail the command ("处理未完成！") rather than
// answering with the text for "nothing found".
#pragma once

namespace gateway {

class CommandRequest;

bool RunBillQuery(CommandRequest& request);
bool RunTableFreeQuery(CommandRequest& request);
bool RunSoldOutQuery(CommandRequest& request);
bool RunShiftBookingQuery(CommandRequest& request);
bool RunTableBookingQuery(CommandRequest& request);
bool RunFreeTableSummary(CommandRequest& request);
bool RunFreeTableList(CommandRequest& request);

}  // namespace gateway
