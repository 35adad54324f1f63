// Staff sessions: password digests kept in possim_staff_password and access tokens in
// possim_token, so a test can see and expire them.
#pragma once

#include <string>

#include "db.h"

namespace possim {

struct StaffAccount {
  std::string account_id;
  std::string account_code;
  std::string login_name;
  std::string user_name;
};

// Finds the active account whose login name, account code or short login name is `login`
// and whose password digest is `digest`; refuses "账号或密码错误" or "账号已停用".
StaffAccount CheckStaffLogin(Db& db, const std::string& login, const std::string& digest);

// How long new tokens live (--token-hours); 12 hours unless set at start-up.
void SetTokenLifetime(int hours);

// A new random token for the account.
std::string IssueToken(Db& db, const StaffAccount& account);

// Refuses a token that is empty, unknown or expired. The POS's own cashier token (the
// accessToken entry of tbl_local_cache) is accepted as well.
void CheckToken(Db& db, const std::string& token);

}  // namespace possim
