// Handhelds 901-908, logged in as the POS's own cashier, and the handheld code 97201 of the
// dish SKU100201: what the tests of requests served side by side order with.
#pragma once

#include <string>

#include "possim/possim_fixture.h"

namespace gateway_test {

inline void RemoveEightHandhelds(possim_test::TestDb& db) {
  db.Exec("DELETE FROM tbl_handzr_set WHERE hand_code LIKE '9%'");
  db.Exec("DELETE FROM tbl_handzr_code WHERE handzr_code = '97201'");
}

// Needs the gateway's tables (a fresh database has them once a gateway has started).
inline void AddEightHandhelds(possim_test::TestDb& db) {
  RemoveEightHandhelds(db);
  db.Exec(
      "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname, "
      "handzr_code) VALUES ('GD', 100201, 'SKU100201', '宫保鸡丁', '97201')");
  const std::string token =
      db.Value("SELECT local_field FROM tbl_local_cache WHERE local_key='accessToken'");
  for (int hand = 901; hand <= 908; ++hand)
    db.Exec(
        "INSERT INTO tbl_handzr_set (hand_type, hand_code, account_id, account_code, "
        "account_name, account_token) VALUES ('ZR', '" +
        std::to_string(hand) + "', 10001, 'A001', '张三', '" + token + "')");
}

}  // namespace gateway_test
