// Staff logins and access tokens.
#include "auth.h"

#include <random>

#include "fields.h"

namespace possim {

// The query can return several accounts, since one text may be one account's login name and
// another's code or short name; rows come in account_id order and the first whose stored digest
// equals `digest` wins. Whether the account is active is checked only after a digest matches, so a
// wrong password on a stopped account gets the general refusal.
StaffAccount CheckStaffLogin(Db& db, const std::string& login, const std::string& digest) {
  if (login.empty()) throw Refusal("账号不能为空");
  Rows rows = db.Query(
      {"SELECT DISTINCT a.account_id, a.account_code, a.login_name, a.user_name, a.is_active,"
       " p.login_pwd FROM tbl_user_account a"
       " LEFT JOIN possim_staff_password p ON p.account_id = a.account_id"
       " WHERE a.login_name = ? OR a.account_code = ? OR a.account_id IN"
       " (SELECT s.account_id FROM tbl_short_account s WHERE s.short_login_name = ?"
       "  AND s.is_del = 0 AND s.is_active = 1)"
       " ORDER BY a.account_id",
       {login, login, login}});
  for (const Row& row : rows) {
    // An account with no possim_staff_password row reads login_pwd as empty and is skipped, so an
    // empty digest never matches it.
    if (row["login_pwd"].empty() || row["login_pwd"] != digest) continue;
    if (row["is_active"] != "1") throw Refusal("账号已停用");
    return {row["account_id"], row["account_code"], row["login_name"], row["user_name"]};
  }
  throw Refusal("账号或密码错误");
}

namespace {
int token_hours = 12;  // set once before the server starts
}  // namespace

void SetTokenLifetime(int hours) {
  token_hours = hours;
}

std::string IssueToken(Db& db, const StaffAccount& account) {
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  // Each of the 32 characters is one hex digit taken from the random device.
  for (int i = 0; i < 32; ++i) token += kHex[random() % 16];
  // The expiry is computed from the database clock at insert time, so a later SetTokenLifetime
  // changes only tokens issued after it.
  db.Exec(
      {"INSERT INTO possim_token (token, account_id, issued_at, expires_at)"
       " VALUES (?, ?, NOW(), NOW() + INTERVAL ? HOUR)",
       {token, account.account_id, std::to_string(token_hours)}});
  return token;
}

void CheckToken(Db& db, const std::string& token) {
  if (token.empty()) throw Refusal("访问令牌无效，请重新登录");
  Rows rows =
      db.Query({"SELECT expires_at > NOW() AS live FROM possim_token WHERE token = ?", {token}});
  if (!rows.empty()) {
    // A NULL expires_at makes "live" NULL, which reads as empty and is refused as expired.
    if (rows[0]["live"] != "1") throw Refusal("访问令牌已过期，请重新登录");
    return;
  }
  // The cashier cache is consulted only for tokens absent from possim_token, so an expired
  // possim_token entry is never rescued here.
  Rows cashier = db.Query(
      {"SELECT 1 AS found FROM tbl_local_cache WHERE local_key = 'accessToken' AND local_field = ?",
       {token}});
  if (cashier.empty()) throw Refusal("访问令牌无效，请重新登录");
}

}  // namespace possim
