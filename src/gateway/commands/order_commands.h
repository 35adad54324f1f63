// Handler of the ordering command DC: the order remark from customer-request codes, the
// refusal or automatic opening of a free table, and the order creation.
#pragma once

#include <string>

namespace gateway {

class CommandRequest;
class Database;
class ResultCache;

// The order remark of a customer-request field (trimmed): digits are up to four
// three-digit codes whose active practices' names, joined by spaces, make the remark
// (empty when none matches); any other text is the remark itself. Throws DatabaseError
// when the practice statement fails.
std::string OrderRemark(Database& db, const std::string& field);
// The same with the statement results of the request it belongs to.
std::string OrderRemark(ResultCache& cache, const std::string& field);

bool RunOrder(CommandRequest& request);

}  // namespace gateway
