// Guest counts, waiters and the dine-in members of table operations.
#include "table_rules.h"

#include "pos_state.h"

namespace possim {

// Empty stays empty. Otherwise at most three digits are accepted, normalised through stoi, so
// "007" becomes "7"; "1234" and "-1" are refused.
std::string CheckPerson(const std::string& person) {
  if (person.empty()) return person;
  if (!IsDigits(person) || person.size() > 3) throw Refusal("人数无效：" + person);
  return std::to_string(std::stoi(person));
}

std::string RequireWaiter(Db& db, const std::string& account_id) {
  // The id must be all digits before the query runs. Only an active account matches, and its user
  // name is returned.
  if (!IsDigits(account_id)) throw Refusal("服务员不存在：" + account_id);
  Rows rows =
      db.Query({"SELECT user_name FROM tbl_user_account WHERE account_id = ? AND is_active = 1",
                {account_id}});
  if (rows.empty()) throw Refusal("服务员不存在：" + account_id);
  return rows[0]["user_name"];
}

void CheckDineInMembers(Db& db, const Fields& body) {
  CheckIdentity(db, body, true);
  // Each member is read only to check it; the values are not used.
  body.String("clientType");
  body.String("actionBy");
  body.String("orderTypeCode");
  body.String("orderTypeName");
  body.Number("channelCode");
  body.String("channelName");
}

}  // namespace possim
