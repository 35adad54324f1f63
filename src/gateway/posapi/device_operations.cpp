/*
 * Builds and posts the three requests that introduce the gateway to the POS server, and keeps what
 * their answers return. Register and QueryDateAndShift send the same device body through
 * DeviceBody; they differ in the device name suffix and the device type. QueryDateAndShift stores
 * the business date and shift in context.day, and Login copies them into its body, so it is meant
 * to run before any login. Login posts the hashed password. On success, when asked, it writes the
 * returned account and token to the handheld's registry row, registering the handheld first when
 * it has no row.
 */
#include "gateway/posapi/device_operations.h"

#include <openssl/evp.h>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/device_registry.h"
#include "gateway/mapping/handheld_numbers.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_answer.h"
#include "gateway/posapi/pos_call.h"

namespace gateway {

using exchange::G;

// Hashes with OpenSSL's EVP_Digest, which sets length to 16 for MD5, then writes each byte high
// nibble first: a byte 0xA3 becomes "a3", giving 32 digits in all.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

namespace {

// The members register and queryDateAndShift share; only deviceName and deviceType differ.
Json DeviceBody(const PosContext& context, const std::string& device_name,
                const char* device_type) {
  Json body = BuildReqHeader(context, std::nullopt);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["identifyCode"] = JsonString(context.identity.identify_code);
  body["deviceName"] = JsonString(device_name);
  // Set from the C string as it is rather than through JsonString, because the callers pass fixed
  // ASCII codes ("82", "20").
  body["deviceType"] = device_type;
  body["ipAddress"] = JsonString(context.identity.ip_address);
  body["clientType"] = JsonString(context.identity.client_type);
  body["version"] = JsonString(context.identity.version);
  return body;
}

}  // namespace

PosResult Register(PosContext& context) {
  // The suffix here is "_Hand", while QueryDateAndShift sends "hand"; the two device names differ.
  Json body = DeviceBody(context, context.identity.device_name + "_Hand", "82");
  return RunPosCall(context, "device/register", body,
                    {G("设备注册失败："), "", G("设备注册失败："), "", true},
                    [](const Json&) { return G("设备注册成功"); });
}

PosResult QueryDateAndShift(PosContext& context) {
  // Cleared before the call, so an answer that carries no new day does not leave the previous
  // day's values in place.
  context.day = BusinessDay{};
  Json body = DeviceBody(context, context.identity.device_name + "hand", "20");
  return RunPosCall(context, "shiftDaily/queryDateAndShift", body,
                    {G("获取营业日期接口失败："), "", G("获取营业日及班次失败："), "", true},
                    [&](const Json& answer) {
                      // A missing data object or member makes ReadText throw PosValueError rather
                      // than store an empty value.
                      const Json* data = FindMember(&answer, "data");
                      context.day.business_date = ReadText(data, "businessDate");
                      context.day.shift_name = ReadText(data, "shiftName");
                      context.day.shift_start_time = ReadText(data, "shiftStartTime");
                      return G("营业日期: ") + context.day.business_date + G("    班次: ") +
                             context.day.shift_name;
                    });
}

LoginResult Login(PosContext& context, const std::string& hand_code, const std::string& hand_no,
                  const std::string& account, const std::string& password, bool store, int slot) {
  LoginResult login;
  Json body = BuildReqHeader(context, std::nullopt);
  body["groupId"] = JsonString(context.pos_info.group_id);
  body["orgId"] = JsonString(context.pos_info.org_id);
  body["clientType"] = JsonString(context.identity.client_type);
  body["actionBy"] = JsonString(account);
  body["loginName"] = JsonString(account);
  // Only the lower-case MD5 hex of the password goes into the body, never the password itself.
  body["loginPwd"] = Md5Hex(password);
  // Taken from context.day as QueryDateAndShift left it; these are empty texts when it has not run
  // or found nothing.
  body["businessDate"] = JsonString(context.day.business_date);
  body["shiftName"] = JsonString(context.day.shift_name);
  body["shiftStartTime"] = JsonString(context.day.shift_start_time);

  // The answer callback fills these and the store callback reads them; not_registered stays empty
  // unless registration at login fails.
  std::string account_id, login_name, token, not_registered;
  login.result = RunPosCall(
      context, "login", body,
      {G("登录接口返回失败: 账号：") + account, G("  失败原因:"), G("登录失败：")},
      [&](const Json& answer) {
        const Json* user = FindMember(FindMember(&answer, "data"), "userInfo");
        account_id = ReadText(user, "accountId");
        login.user_name = ReadText(user, "userName");
        login_name = ReadText(user, "loginName");
        token = ReadText(user, "accessToken");
        return G("登录接口返回成功: ") + account + " " + login_name + "  " + login.user_name;
      },
      [&] {
        // With store false the login is only checked on the server; no row is registered or
        // updated.
        if (!store) return;
        Database& db = context.db;
        // The registry's form of the number: a device file written before the three-digit
        // rule makes the handheld send "7" for the entry "007".
        const std::string code = RegisteredHandCode(hand_code);
        if (!db.OpenQuery(Sql("select count(*) as cnt from tbl_handzr_set where hand_type='ZR' and "
                              "hand_code='{}'",
                              {code})))
          throw DatabaseError(db.last_error());
        // count(*) returns one row, so CNT always holds a number; zero means the registry has no
        // ZR entry for this code.
        if (std::stoll(db.query().Field("CNT")) == 0) {
          // A handheld the registry does not know is registered where its login came from,
          // never on a channel of nobody's choosing; one that cannot be is not served.
          DeviceResult registered = RegisterAtLogin(db, context.config, code, hand_no, slot);
          // The reason is kept and the update below is skipped, so no account is written for a
          // handheld the registry lacks.
          if (!registered.ok) {
            not_registered = registered.message;
            return;
          }
          // A warning does not stop the login: it is logged, and the account is still stored.
          if (!registered.warning.empty())
            context.log.WriteLog(Logger::kNormal, registered.warning);
        }
        // An account id that is not a number makes the statement fail; like any failure of
        // this store it goes unreported and the handheld keeps its previous account.
        db.ExecSql(
            Sql("update tbl_handzr_set set account_id={#},account_code='{}',account_loginname='{}',"
                "account_name='{}',account_token='{}' where hand_type='ZR' and hand_code='{}'",
                {account_id, account, login_name, login.user_name, token, code}));
      });
  // The server accepted the account, but the result becomes a failure with code "0" and the
  // registration reason. The user name is cleared so no caller treats the waiter as logged in.
  if (!not_registered.empty()) {
    login.result = PosResult{"0", not_registered};
    login.user_name.clear();
  }
  return login;
}

}  // namespace gateway
