// The operations that make the gateway and its handhelds known to the POS server: device
// registration, the business day and shift, and a waiter's login.
#pragma once

#include <string>

#include "gateway/posapi/pos_context.h"

namespace gateway {

// MD5 digest of the bytes of `text` as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& text);

// device/register: this PC as a device of the POS. Logs the outcome and returns it.
PosResult Register(PosContext& context);

// shiftDaily/queryDateAndShift: clears and then refreshes context.day; returns the
// outcome. It changes nothing on the POS.
PosResult QueryDateAndShift(PosContext& context);

struct LoginResult {
  PosResult result;
  std::string user_name;
};

// login: checks a waiter's account and password (plain, GBK) with the POS server. On
// success, and when `store` is set, the returned account and token are stored for handheld
// `hand_code` in tbl_handzr_set (its three-digit form for a number 1 to 240). A handheld
// without an entry is registered first (RegisterAtLogin: factory number `hand_no`, the
// channel of the base station on COM`slot`, the port the login came through); when it
// cannot be, nothing is stored and the login fails with the reason as its message.
LoginResult Login(PosContext& context, const std::string& hand_code, const std::string& hand_no,
                  const std::string& account, const std::string& password, bool store = true,
                  int slot = 0);

}  // namespace gateway
