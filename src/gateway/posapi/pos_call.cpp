/*
 * Builds the request header every POS body starts with, and runs one POS call. The body is dumped
 * once, logged with secrets masked, and sent through context.transport. The answer is logged and
 * read with ReadAnswer. The caller's PosCallTexts choose the log lines for a failed answer, an
 * error, or a request that got no answer. Exceptions derived from std::exception, as well as
 * PosNoAnswerError, are logged and not rethrown. The returned result carries the code and message
 * only as far as reading got.
 */
#include "gateway/posapi/pos_call.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/log.h"
#include "gateway/posapi/pos_answer.h"
#include "gateway/posapi/pos_transport.h"

namespace gateway {

using exchange::G;

Json BuildReqHeader(const PosContext& context, const std::optional<std::string>& access_token) {
  Json header = Json::object();
  header["identifyCode"] = JsonString(context.identity.identify_code);
  header["ipAddress"] = JsonString(context.identity.ip_address);
  header["traceId"] = JsonString(context.identity.trace_id);
  header["version"] = JsonString(context.identity.version);
  // accessToken is written only when a token is given.
  if (access_token) header["accessToken"] = JsonString(*access_token);
  Json body = Json::object();
  body["reqHeader"] = std::move(header);
  return body;
}

std::string UnknownOutcomeTail() {
  return G(" 请求已发出,未收到应答,请查单确认");
}

PosResult RunPosCall(PosContext& context, const std::string& path, const Json& body,
                     const PosCallTexts& texts, const PosSuccessReader& on_success,
                     const std::function<void()>& after_success) {
  PosResult result;
  std::string body_text = DumpBody(body);
  // Only the logged copy is masked. The transport receives body_text unchanged.
  context.log.WriteLog(Logger::kDetail, exchange::ToGbk(MaskSecrets(body_text)));
  std::string answer;
  AnswerReading reading;
  try {
    answer = context.transport(path, body_text);
    context.log.WriteLog(Logger::kDetail, exchange::ToGbk(MaskSecrets(answer)));
    try {
      // If reading throws, the message read so far is copied into the result before the error is
      // logged by the handlers below.
      ReadAnswer(answer, texts.msg_on_failure_only, reading);
    } catch (...) {
      result.message = reading.message;
      throw;
    }
    // An answer that is blank or has no "success" in its text returns without a log line, and the
    // result keeps its initial code.
    if (!reading.decided) return result;
    result.message = reading.message;
    result.code = reading.code;
    if (!result.ok()) {
      context.log.WriteLog(Logger::kWarning,
                           texts.failure_head + texts.failure_separator + result.message);
      return result;
    }
    // result.code is already set here, so an exception from on_success or after_success is logged
    // as an error while the result still carries the answer's code.
    context.log.WriteLog(Logger::kNormal, on_success(reading.parsed));
    if (after_success) after_success();
  } catch (const PosNoAnswerError& error) {
    // With an unknown-outcome text, the result is flagged outcome_unknown and the log asks for the
    // order to be checked. Without one, the no-answer case is logged with the error prefix and no
    // answer text.
    if (!texts.unknown_prefix.empty()) {
      result.outcome_unknown = true;
      context.log.WriteLog(Logger::kError,
                           texts.unknown_prefix + error.what() + UnknownOutcomeTail());
    } else {
      context.log.WriteLog(Logger::kError, texts.error_prefix + error.what() + G(" 返回json:"));
    }
  } catch (const std::exception& error) {
    std::string what = error.what();
    // Errors of the JSON library speak UTF-8; ours are GBK already.
    if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr)
      what = exchange::ToGbk(what);
    // The answer text is empty here when the transport itself threw.
    context.log.WriteLog(Logger::kError, texts.error_prefix + what + G(" 返回json:") +
                                             exchange::ToGbk(MaskSecrets(answer)));
  }
  return result;
}

}  // namespace gateway
