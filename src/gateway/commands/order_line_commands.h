// Handlers of the order line commands: return a dish (TC), confirm a weight (ZLQR), urge
// the whole table (ZZCC), one dish (CPCC) or one category (CLCC), mark a dish as served (GT).
#pragma once

#include <string>

namespace gateway {

class CommandRequest;
class Database;

bool RunReturnDish(CommandRequest& request);
bool RunConfirmWeight(CommandRequest& request);
bool RunUrgeTable(CommandRequest& request);
bool RunUrgeDish(CommandRequest& request);
bool RunUrgeCategory(CommandRequest& request);
bool RunServeDish(CommandRequest& request);

// The return reason text of a TC reason field: free text as it is; up to five two-digit
// return reason codes turned into their names (the code itself when it has no name).
std::string ReturnReasonText(Database& db, const std::string& field);

}  // namespace gateway
