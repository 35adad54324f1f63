// Handheld numbers as the device registry keeps them: a number of 1 to 240 in three digits,
// as the handhelds' requests carry it ("007"), and the one-time rewrite of the codes stored
// before that rule ("7").
#pragma once

#include <string>
#include <string_view>

namespace gateway {

class Database;
class Logger;

inline constexpr int kLastHandheldNumber = 240;

// The number 1 to 240 that `code` holds (digits only, leading zeros allowed, spaces around
// ignored); 0 when it holds none.
int HandheldNumber(std::string_view code);

// The three-digit code of `number` ("007" for 7).
std::string HandheldCode(int number);

// The code under which the registry keeps the handheld a request names by `code`: its
// three-digit form, or `code` trimmed when it is no number 1 to 240. A device file written
// before the rule names handheld 7 as "7"; its requests still find the handheld's entry.
std::string RegisteredHandCode(std::string_view code);

// Part of the start-up's check of the gateway's tables: rewrites every handheld code that
// holds a number 1 to 240 in another form than three digits ("7", "07") to that form, under
// the device lock. A row whose three-digit form another handheld already has is left as it
// is. Logs one line naming every code changed and one for each row left, nothing when there
// is nothing to rewrite, so a second run changes and says nothing. A failure (the lock not
// had, a lost connection) is logged as an error; the next start goes on from there.
void RewriteOldHandCodes(Database& db, Logger& log);

}  // namespace gateway
