// Handlers of the table commands: open a table (KT), change its header (XGTT), move to
// another table (HT), join tables (BT), open a booked table when the guests arrive (CT).
#pragma once

namespace gateway {

class CommandRequest;

bool RunOpenTable(CommandRequest& request);
bool RunEditTableHeader(CommandRequest& request);
bool RunChangeTable(CommandRequest& request);
bool RunJoinTables(CommandRequest& request);
bool RunBookingArrival(CommandRequest& request);

}  // namespace gateway
