#include "gateway/posapi/pos_call.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/log.h"

namespace gateway {

using exchange::G;

Json BuildReqHeader(const PosContext& context, const std::optional<std::string>& access_token) {
  Json header = Json::object();
  header["identifyCode"] = JsonString(context.identity.identify_code);
  header["ipAddress"] = JsonString(context.identity.ip_address);
  header["traceId"] = JsonString(context.identity.trace_id);
  header["version"] = JsonString(context.identity.version);
  if (access_token) header["accessToken"] = JsonString(*access_token);
  Json body = Json::object();
  body["reqHeader"] = std::move(header);
  return body;
}

PosResult RunPosCall(PosContext& context, const std::string& path, const Json& body,
                     const PosCallTexts& texts, const PosSuccessReader& on_success,
                     const std::function<void()>& after_success) {
  PosResult result;
  std::string body_text = DumpBody(body);
  context.log.WriteLog(Logger::kDetail, exchange::ToGbk(MaskSecrets(body_text)));
  std::string answer;
  try {
    answer = context.transport(path, body_text);
    context.log.WriteLog(Logger::kDetail, exchange::ToGbk(MaskSecrets(answer)));
    if (exchange::Trim(answer).empty()) return result;
    if (answer.find("success") == std::string::npos) return result;
    Json parsed = Json::parse(answer);
    result.message = ReadText(parsed, "msg");
    auto success = parsed.find("success");
    if (success == parsed.end()) throw PosValueError(G("返回内容缺少 success"));
    // Only a real boolean counts: a server that sends "true" or 1 is not trusted to mean it.
    if (!success->is_boolean()) throw PosValueError(G("返回内容的 success 不是布尔值"));
    result.code = success->get<bool>() ? "1" : "0";
    if (!result.ok()) {
      context.log.WriteLog(Logger::kNormal,
                           texts.failure_head + texts.failure_separator + result.message);
      return result;
    }
    context.log.WriteLog(Logger::kNormal, on_success(parsed));
    if (after_success) after_success();
  } catch (const std::exception& error) {
    std::string what = error.what();
    // Errors of the JSON library speak UTF-8; ours are GBK already.
    if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr)
      what = exchange::ToGbk(what);
    context.log.WriteLog(Logger::kNormal, texts.error_prefix + what + G(" 返回json:") +
                                              exchange::ToGbk(MaskSecrets(answer)));
  }
  return result;
}

}  // namespace gateway
