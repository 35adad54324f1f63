// Device registration, the business day and shift, and staff login.
#include "auth.h"
#include "operations.h"
#include "pos_state.h"

namespace possim {
namespace {

// register and queryDateAndShift carry the same device members.
struct Device {
  // Filled in this order by ReadDevice's braced list.
  std::string identify_code, device_name, device_type, ip_address, client_type, version;
};

Device ReadDevice(Db& db, const Fields& body) {
  // The identity check runs before any device member is read, so its refusal comes first.
  CheckIdentity(db, body, false);
  // A braced list is evaluated left to right, so a missing or empty identifyCode is refused before
  // the other members are looked at.
  return {body.NonEmpty("identifyCode"), body.String("deviceName"), body.String("deviceType"),
          body.String("ipAddress"),      body.String("clientType"), body.String("version")};
}

// Exactly 32 characters from 0-9a-f, the hex form of an MD5 digest. Upper-case letters and any
// other length are refused.
bool IsLowerHexDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Answer Register(Db& db, const Fields& body) {
  Device device = ReadDevice(db, body);
  // When the insert hits an existing key, the stored device details and registered_at are
  // overwritten, so registering twice succeeds.
  db.Exec(
      {"INSERT INTO possim_device (identify_code, device_name, device_type, ip_address, "
       "client_type, version,"
       " registered_at) VALUES (?, ?, ?, ?, ?, ?, NOW()) ON DUPLICATE KEY UPDATE device_name = "
       "VALUES(device_name),"
       " device_type = VALUES(device_type), ip_address = VALUES(ip_address), client_type = "
       "VALUES(client_type),"
       " version = VALUES(version), registered_at = NOW()",
       {device.identify_code, device.device_name, device.device_type, device.ip_address,
        device.client_type, device.version}});
  Answer answer{"设备注册成功"};
  answer.data["identifyCode"] = device.identify_code;
  answer.data["deviceName"] = device.device_name;
  return answer;
}

Answer QueryDateAndShift(Db& db, const Fields& body) {
  // The device members are only checked here; their values are not used.
  ReadDevice(db, body);
  // Takes the current shift with the highest id. start_time joins the formatted business date and
  // the shift start time with a space.
  Rows rows =
      db.Query({"SELECT DATE_FORMAT(business_date, '%Y-%m-%d') AS business_date, shift_name,"
                " CONCAT(DATE_FORMAT(business_date, '%Y-%m-%d'), ' ', "
                "TIME_FORMAT(shift_start_time, '%H:%i:%s')) AS start_time"
                " FROM tbl_shift_daily WHERE is_current = 1 ORDER BY id DESC LIMIT 1",
                {}});
  // With no row marked is_current the query is refused rather than answered empty.
  if (rows.empty()) throw Refusal("当前没有营业班次，请先开班");
  Answer answer{"查询成功"};
  answer.data["businessDate"] = rows[0]["business_date"];
  answer.data["shiftName"] = rows[0]["shift_name"];
  answer.data["shiftStartTime"] = rows[0]["start_time"];
  return answer;
}

Answer Login(Db& db, const Fields& body) {
  CheckIdentity(db, body, true);
  // These members are read only so that a missing or non-string one is refused; their values are
  // unused.
  body.String("clientType");
  body.String("actionBy");
  const std::string& login = body.String("loginName");
  const std::string& digest = body.String("loginPwd");
  body.String("businessDate");
  body.String("shiftName");
  body.String("shiftStartTime");
  // The digest's form is checked before any account lookup, so a malformed password never reaches
  // CheckStaffLogin.
  if (!IsLowerHexDigest(digest)) throw Refusal("密码格式错误：loginPwd应为32位小写十六进制MD5摘要");
  StaffAccount account = CheckStaffLogin(db, login, digest);
  Answer answer{"登录成功"};
  Json& user = answer.data["userInfo"];
  user["accountId"] = account.account_id;
  user["userName"] = account.user_name;
  user["loginName"] = account.login_name;
  // A token is issued only after CheckStaffLogin has returned an account.
  user["accessToken"] = IssueToken(db, account);
  user["accountCode"] = account.account_code;
  return answer;
}

}  // namespace possim
