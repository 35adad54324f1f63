// Reading the POS server's answer text: bounded in size and nesting before any of it is
// turned into values, then the answer rules every operation shares (blank answer, the text
// "success", "msg" and the boolean "success"), and members of "data" found in place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gateway/posapi/json_values.h"

namespace gateway {

// The deepest nesting of objects and arrays an answer may have. The operations read at
// most data -> userInfo -> member; a POS answer has no reason to go beyond a few levels.
inline constexpr size_t kMaxAnswerDepth = 64;
// The largest answer text that is parsed (the transport refuses larger answers already).
inline constexpr size_t kMaxAnswerBytes = 4u << 20;

// Parses an answer (UTF-8). Throws PosValueError when it is larger than kMaxAnswerBytes,
// nests deeper than kMaxAnswerDepth or is not JSON. Never recurses over the input.
Json ParseAnswer(std::string_view utf8);

// The outcome of the answer rules.
struct AnswerReading {
  bool decided = false;  // false: blank, or no "success" in the text; nothing more is read
  Json parsed;
  std::string code = "0";  // "1" when "success" is true
  std::string message;     // "msg" as GBK text
};

// Applies the answer rules to `utf8`. With `msg_on_failure_only` the message is read only
// when "success" is false (operations without a message output). Throws PosValueError for
// an answer that is not JSON, too large or too deep, lacks a member that is read, or whose
// "success" is not a boolean; `reading` then holds what was read before the error.
void ReadAnswer(std::string_view utf8, bool msg_on_failure_only, AnswerReading& reading);

// The member `key` of `object`, or null when `object` is no object or lacks it. Points
// into `object`: nothing is copied.
const Json* FindMember(const Json* object, std::string_view key);

}  // namespace gateway
