// Set-meal and practice expansion: the JSON arrays the POS keeps in son_list of
// tbl_combination_goods and in sons of tbl_goods_practice, flattened into the gateway's
// tbl_goods_son_handzr (rebuilt on every pass) and tbl_goods_practice_handzr (updated in
// place, so the customer-request codes assigned to practices survive every pass).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace gateway {

class Database;
class Logger;

// What a pass wrote and what it passed over.
struct ExpansionCounts {
  int written = 0;  // statements that succeeded (inserts, updates)
  int skipped = 0;  // groups and elements passed over, statements that failed
  int added = 0;    // rows that are new: set-meal contents the last pass did not hold,
                    // practices inserted
};

// Rebuilds tbl_goods_son_handzr: one row per element of the son_list of every group of an
// active, undeleted set meal. A blank son_list gives no rows. A son_list that is not a JSON
// array, and an element that is not an object or has no "subSkuId", are passed over with a
// log line; any other missing member counts as empty text (or 0 in a number column). An
// insert the server refuses (a member that is no number where a number belongs) is passed
// over; the pass goes on. The old rows are deleted and the new ones inserted in one
// transaction: when the old rows cannot be deleted, the groups cannot be read or the
// connection is lost, it throws DatabaseError and the old rows stay.
ExpansionCounts SyncTCSon(Database& db, Logger& log);

// Refreshes tbl_goods_practice_handzr from the shared practice groups (goods_id 0): every
// row is first set inactive, then each element of each group's sons updates the row of its
// "practiceItemId" (found in a snapshot taken before the pass) or inserts one. handzr_code
// is never written. A sons text that is not a JSON array, and an element that is not an
// object or has no "practiceItemId", are passed over with a log line; a missing "isActive"
// counts as 1 (the POS lists what it offers), any other missing member as empty text or 0.
// All in one transaction: throws DatabaseError, nothing changed, when the rows cannot be
// switched off, the snapshot or the groups cannot be read or the connection is lost.
ExpansionCounts SyncPractice(Database& db, Logger& log);

// Member `key` of a JSON object as text (UTF-8): a string as it is, an integer in decimal,
// a decimal number in its shortest form ("38", "2.5"), a boolean as "1" or "0", null as
// empty text, an object or array as its JSON text. False (and `text` empty) when `object`
// is no object or lacks the member.
bool JsonMemberText(const nlohmann::json& object, std::string_view key, std::string& text);

}  // namespace gateway
