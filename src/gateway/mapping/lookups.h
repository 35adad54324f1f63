// Read-only lookups on the local database for command processing and the POS client:
// mapping codes back to POS codes and names, SKU and order-line ids, a handheld's stored
// account, table state, a table's open order and staff accounts.
//
// Each runs one statement (two when a table code is translated first) on its own query,
// reads the last row of the result (when several rows match, the last one counts) and
// returns every value as GBK text, ids too; no row gives empty texts (or false). A failing
// statement raises DatabaseError to the caller.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

class Database;
class Sql;
struct Config;

// group_oldcode of the mapping row of `group_type` with the mapping code `map_code`.
std::string GetMapOldCode(Database& db, std::string_view group_type, std::string_view map_code);
// group_oldname of the same row.
std::string GetMapOldName(Database& db, std::string_view group_type, std::string_view map_code);
// `column` of the first row of `sql`, empty when there is none; a failed statement raises
// DatabaseError. For the commands' own one-value statements.
std::string FirstValue(Database& db, const Sql& sql, std::string_view column);

// sku_id of the goods row with `sku_code`.
std::string GetSkuId(Database& db, std::string_view sku_code);
// detail_id of the order line of bill `bill_no` with `sku_code`.
std::string GetDetailId(Database& db, std::string_view bill_no, std::string_view sku_code);

// The POS code of a code keyed on a handheld: GetMapOldCode of the group when the group's
// switch is 1 (an unknown mapping code gives empty text), otherwise the keyed code itself.
// Customer requests (RE) are not in the mapping table: their keyed code is returned as is.
std::string TranslateKeyedCode(Database& db, const Config& config, std::string_view group_type,
                               std::string_view keyed_code);

// The account a handheld last logged in with.
struct HandAccount {
  std::string account_id;
  std::string account_code;
  std::string account_name;
  std::string account_loginname;
  std::string account_token;
};
// The handheld `hand_code` as a request names it ("7" finds the entry "007").
HandAccount GetHandAccount(Database& db, std::string_view hand_code);

// True when the table (code as keyed, translated by IsUseTblCodeSet) has status 0 and is
// active and not deleted.
bool IsTableFree(Database& db, const Config& config, std::string_view table_code);

// A table in use (status 1, 3, 4 or 5) with its open sale order; all empty when the table
// (code as keyed, translated by IsUseTblCodeSet) is not in use or has no such order.
struct OpenTable {
  std::string order_key;
  std::string bill_no;
  std::string table_id;
  std::string table_code;
  std::string table_name;
};
OpenTable GetOpenTable(Database& db, const Config& config, std::string_view table_code);

// An active staff account whose active short login, account code or login name is `login`.
// A login that is blank after trimming spaces gives empty values without a statement.
struct UserAccount {
  std::string account_id;
  std::string user_name;
};
UserAccount GetUserAccount(Database& db, std::string_view login);

}  // namespace gateway
