// The sequence every POS server operation shares: the request header, the body and answer
// as detail log lines, the answer rules, and the failure line when anything goes wrong
// between the post and the reading of the answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gateway/posapi/json_values.h"
#include "gateway/posapi/pos_context.h"

namespace gateway {

// The opening of every body: an object whose first member is "reqHeader" with
// identifyCode, ipAddress, traceId, version and, when given, accessToken.
Json BuildReqHeader(const PosContext& context, const std::optional<std::string>& access_token);

// The texts of one operation (GBK). The failure line is failure_head + failure_separator
// + the server's message; the error line is error_prefix + the error + " 返回json:" + the
// answer.
struct PosCallTexts {
  std::string failure_head;
  std::string failure_separator;
  std::string error_prefix;
  // Operations that change the POS: the start of the log line for a request that went out
  // without an answer coming back ("下单结果未知："). Empty for the operations that only
  // read, where that is an error like any other.
  std::string unknown_prefix = {};
  // register and queryDateAndShift have no message output: "msg" is read only for their
  // failure line.
  bool msg_on_failure_only = false;
};

// The end of the log line of an unknown outcome.
std::string UnknownOutcomeTail();

// Reads what the operation needs from a successful answer and returns its success line.
// May throw (a missing member): that is an error of the call.
using PosSuccessReader = std::function<std::string(const Json& answer)>;

// Posts `body` to `path` and applies the answer rules:
// - an answer that is blank, or lacks the text "success", leaves the result "0" with an
//   empty message and logs nothing more;
// - otherwise the answer is parsed, "msg" read as text and "success" as a boolean (any
//   other kind of "success" is an error of the call);
// - success false logs the failure line; success true runs `on_success` and logs its line;
// - a transport failure, an answer that is not JSON, too large or too deep, or a missing
//   member logs the error line and returns what was set before it;
// - for an operation with an unknown_prefix, a request that went out without an answer
//   coming back (time-out, connection closed) logs the unknown-outcome line and returns
//   the result "0" marked outcome_unknown: the POS may have carried it out.
// `after_success` runs after the success line (the login stores its account there); an
// error it raises is an error of the call as well.
PosResult RunPosCall(PosContext& context, const std::string& path, const Json& body,
                     const PosCallTexts& texts, const PosSuccessReader& on_success,
                     const std::function<void()>& after_success = nullptr);

}  // namespace gateway
