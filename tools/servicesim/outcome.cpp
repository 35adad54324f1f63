/*
 * Names the five outcomes and classifies a reply's text by substring tests in a fixed precedence:
 * busy first, then unknown, then the refusals that apply to the command's kind.
 */
#include "outcome.h"

namespace servicesim {

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess:
      return "success";
    case Outcome::kFailure:
      return "failure";
    case Outcome::kUnknown:
      return "unknown";
    case Outcome::kBusy:
      return "busy";
    case Outcome::kNone:
      return "none";
  }
  // Reached only for a value outside the enumerators.
  return "none";
}

Outcome ClassifyText(const std::string& kind, const std::string& text) {
  // The busy text is tested first, so a reply that holds both the busy text and a refusal reads as
  // busy.
  if (text.find("系统繁忙,请稍后重试!") != std::string::npos) return Outcome::kBusy;
  if (text.find("结果未知") != std::string::npos) return Outcome::kUnknown;
  // A query's reply lists what the POS holds (dish and table names): only the gateway's
  // own refusals count there.
  const bool query = kind == "ZDCX" || kind == "KXHZ" || kind == "LBKX" || kind == "THKX" ||
                     kind == "YDHZ" || kind == "THYD";
  // A kind outside this list, including an empty one, is checked against the full list of
  // refusals.
  if (query) {
    for (const char* refusal : {"未处理", "处理未完成"})
      if (text.find(refusal) != std::string::npos) return Outcome::kFailure;
    return Outcome::kSuccess;
  }
  for (const char* refusal : {"失败", "未处理", "不允许", "必须", "处理未完成", "错误"})
    if (text.find(refusal) != std::string::npos) return Outcome::kFailure;
  return Outcome::kSuccess;
}

}  // namespace servicesim
