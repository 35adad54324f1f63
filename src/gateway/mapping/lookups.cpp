/*
 * Reads single values and small records from the POS tables for the handheld requests, turning
 * keyed codes into POS codes where the mapping switches say so. Most lookups go through OpenLast,
 * so when several rows match, the last row the server returns is used. A missing row gives an
 * empty string or an empty record rather than an error. Table lookups first pass the keyed code
 * through TranslateKeyedCode. Handheld lookups use RegisteredHandCode, so a request naming
 * handheld 7 as "7" still finds "007".
 */
#include "gateway/mapping/lookups.h"

#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/mapping/group_types.h"
#include "gateway/mapping/handheld_numbers.h"

namespace gateway {
namespace {

// Opens `sql` on `query` and makes its last row current; false when there is no row.
bool OpenLast(Query& query, const Sql& sql) {
  query.Open(sql);
  if (query.IsEmpty()) return false;
  query.Last();
  return true;
}

// An empty string means either no row or an empty column; callers cannot tell the two apart.
std::string LastValue(Database& db, const Sql& sql, std::string_view column) {
  Query query(db);
  return OpenLast(query, sql) ? query.Field(column) : std::string();
}

// Table codes follow the TB switch: when it is on, the keyed code is first looked up as a mapping
// code.
std::string PosTableCode(Database& db, const Config& config, std::string_view keyed_code) {
  return TranslateKeyedCode(db, config, kGroupTables, keyed_code);
}

}  // namespace

// Gives the POS code behind a mapping code in a group; empty when that pair is not mapped.
std::string GetMapOldCode(Database& db, std::string_view group_type, std::string_view map_code) {
  return LastValue(
      db,
      Sql(" select group_oldcode from tbl_handzr_code where group_type='{}' and handzr_code='{}'",
          {group_type, map_code}),
      "group_oldcode");
}

std::string GetMapOldName(Database& db, std::string_view group_type, std::string_view map_code) {
  return LastValue(
      db,
      Sql(" select group_oldname from tbl_handzr_code where group_type='{}' and handzr_code='{}'",
          {group_type, map_code}),
      "group_oldname");
}

// Unlike LastValue, this takes the first row returned.
std::string FirstValue(Database& db, const Sql& sql, std::string_view column) {
  Query query(db);
  query.Open(sql);
  return query.IsEmpty() ? std::string() : query.Field(column);
}

std::string GetSkuId(Database& db, std::string_view sku_code) {
  return LastValue(db, Sql(" select sku_id from tbl_goods_item where sku_code='{}'", {sku_code}),
                   "sku_id");
}

// When the item appears more than once on the bill, the last row returned is taken.
std::string GetDetailId(Database& db, std::string_view bill_no, std::string_view sku_code) {
  return LastValue(
      db,
      Sql(" select detail_id from tbl_order_detail where sku_code='{}' and bill_no='{}'",
          {sku_code, bill_no}),
      "detail_id");
}

std::string TranslateKeyedCode(Database& db, const Config& config, std::string_view group_type,
                               std::string_view keyed_code) {
  const GroupInfo* group = FindGroup(group_type);
  // Groups without a switch, such as RE, and unknown groups return the keyed code unchanged,
  // although UsesMappingCode counts RE as mapped. With the switch at 1 and no mapping row, the
  // result is empty.
  if (group && group->use_code && config.*group->use_code == 1)
    return GetMapOldCode(db, group_type, keyed_code);
  return std::string(keyed_code);
}

HandAccount GetHandAccount(Database& db, std::string_view hand_code) {
  HandAccount account;
  Query query(db);
  // An unregistered handheld gives an account with every field empty.
  if (!OpenLast(query, Sql(" select * from tbl_handzr_set where hand_type='ZR' and hand_code='{}'",
                           {RegisteredHandCode(hand_code)})))
    return account;
  account.account_id = query.Field("account_id");
  account.account_code = query.Field("account_code");
  account.account_name = query.Field("account_name");
  account.account_loginname = query.Field("account_loginname");
  account.account_token = query.Field("account_token");
  return account;
}

bool IsTableFree(Database& db, const Config& config, std::string_view table_code) {
  std::string code = PosTableCode(db, config, table_code);
  Query query(db);
  if (!OpenLast(
          query,
          Sql(" select table_status,is_active,is_del from tbl_table_info where table_code='{}'",
              {code})))
    return false;
  // All three columns are compared as text. A table is free only with status 0, active and not
  // deleted; a missing table counts as not free.
  return query.Field("table_status") == "0" && query.Field("is_active") == "1" &&
         query.Field("is_del") == "0";
}

OpenTable GetOpenTable(Database& db, const Config& config, std::string_view table_code) {
  std::string code = PosTableCode(db, config, table_code);
  OpenTable table;
  Query query(db);
  // A table counts as open only when it is active, not deleted, in one of the listed statuses, and
  // its order_key names a sale of the same table. Otherwise the record comes back empty.
  if (!OpenLast(
          query,
          Sql(" select a.table_id,a.table_code,a.table_status,a.order_key,b.bill_no,b.table_name  "
              "from tbl_table_info a,tbl_order_sale b  where a.order_key=b.order_no and "
              "a.table_id=b.table_id and a.is_active=1 and a.is_del=0  and a.table_status in "
              "(1,3,4,5)  and a.table_code='{}'",
              {code})))
    return table;
  table.order_key = query.Field("order_key");
  table.bill_no = query.Field("bill_no");
  table.table_id = query.Field("table_id");
  table.table_code = query.Field("table_code");
  table.table_name = query.Field("table_name");
  return table;
}

UserAccount GetUserAccount(Database& db, std::string_view login) {
  UserAccount account;
  // A login of blanks only gives an empty account without querying.
  if (login.find_first_not_of(' ') == std::string_view::npos) return account;
  Query query(db);
  // The login may be an active short login name, an account code or a login name of an active
  // account. The left join keeps accounts that have no short name.
  if (!OpenLast(
          query,
          Sql(" select a.account_id,a.account_code,a.login_name,a.user_name  from tbl_user_account "
              "a "
              "left join tbl_short_account b on a.account_id=b.account_id and b.is_active=1 and "
              "b.is_del=0  where a.is_active=1  and (b.short_login_name='{}' or "
              "a.account_code='{}' "
              "or a.login_name='{}' )",
              {login, login, login})))
    return account;
  // Only the id and the user name are filled from the row.
  account.account_id = query.Field("account_id");
  account.user_name = query.Field("user_name");
  return account;
}

}  // namespace gateway
