/*
 * Without a display, "I" text is logged as normal and "S" as an error; kind 2 or 3 questions are
 * logged and every answer is No.
 */
#include "gateway/core/operator_messages.h"

#include "gateway/core/log.h"

namespace gateway {

void HeadlessMessages::ShowMsg(const std::string& text, const std::string& kind) {
  if (kind == "I") log_.WriteLog(Logger::kNormal, text);
  if (kind == "S") log_.WriteLog(Logger::kError, text);
}

bool HeadlessMessages::AskYesNo(const std::string& text, int kind) {
  if (kind == 2 || kind == 3) log_.WriteLog(Logger::kNormal, text);
  return false;
}

}  // namespace gateway
