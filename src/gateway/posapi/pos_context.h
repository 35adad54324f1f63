// What every POS server operation works with: the gateway's settings and identity, the POS
// identity and business day, the log, the local database and the HTTP transport.
#pragma once

#include <functional>
#include <string>

namespace gateway {

struct Config;
struct Identity;
struct PosInfo;
class Logger;
class Database;

// The POS's current business day, refreshed by every queryDateAndShift (GBK texts).
struct BusinessDay {
  std::string business_date;
  std::string shift_name;
  std::string shift_start_time;
};

// Posts a UTF-8 JSON body to the operation's path (below /vantry/) and returns the UTF-8
// answer body. Throws PosTransportError on any transport failure, PosNoAnswerError when
// the request went out and no answer came.
using PosTransport = std::function<std::string(const std::string& path, const std::string& body)>;

struct PosContext {
  const Config& config;
  const Identity& identity;
  const PosInfo& pos_info;
  BusinessDay& day;
  Logger& log;
  Database& db;
  PosTransport transport;
};

// The handheld's logged-in account as the operations take it (GBK texts).
struct Operator {
  std::string token;
  std::string account_code;  // action-by
  std::string account_name;  // open-employee name
  std::string account_id;    // open-employee id
};

// Outcome of an operation: the result code "1" for success, "0" otherwise, and the
// server's message (GBK). `outcome_unknown`: an operation that changes the POS sent its
// request but no answer came back, so the POS may have carried it out; the waiter must
// check the bill instead of keying it again.
struct PosResult {
  std::string code = "0";
  std::string message;
  bool outcome_unknown = false;
  bool ok() const { return code == "1"; }
};

}  // namespace gateway
