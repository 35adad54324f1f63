// How a waiter reads the screens of a reply.
#pragma once

#include <string>
#include <vector>

namespace servicesim {

enum class Outcome { kSuccess, kFailure, kUnknown, kBusy, kNone };

const char* OutcomeName(Outcome outcome);

// Classifies a reply by its text (UTF-8, the screens joined): the gateway's "…结果未知"
// is unknown, the driver's "系统繁忙,请稍后重试!" busy, a refusal ("失败", "错误", "未处理",
// "不允许", "必须", "处理未完成") failure, anything else success; a query's reply (ZDCX,
// KXHZ, ...) lists names, so there only the gateway's "未处理" and "处理未完成" are refusals.
// `kind` is the command's label: a login's answer is read from its result byte, not from this text.
Outcome ClassifyText(const std::string& kind, const std::string& text);

}  // namespace servicesim
