// Rules shared by the table operations: guest counts and waiters.
#pragma once

#include <string>

#include "db.h"
#include "fields.h"

namespace possim {

// A guest count as keyed: digits (at most three) or empty; refuses anything else.
std::string CheckPerson(const std::string& person);

// The user name of an active staff account by id; refuses an unknown waiter.
std::string RequireWaiter(Db& db, const std::string& account_id);

// The members KT, HT and BT share after reqHeader (the fixed dine-in channel values).
void CheckDineInMembers(Db& db, const Fields& body);

}  // namespace possim
