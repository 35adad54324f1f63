// The tables a handheld request acts on, read from its lines the way its command's handler
// reads them, so the slot workers can serialise requests for one table before the handler
// runs.
#pragma once

#include <string>
#include <vector>

#include "exchange/text_lines.h"

namespace gateway {

// The table codes (trimmed, letters in upper case) that the request's command opens,
// changes, books on or prints for: one for most table commands, two for a move (HT) or a
// join (BT), none for a login, a query or a code without a handler, and none when the line
// that would hold the table is missing (the handler then fails without touching one).
std::vector<std::string> RequestTables(const exchange::Lines& lines);

}  // namespace gateway
