/*
 * Converts between the gateway's GBK texts and JSON values. Text goes in through JsonString and
 * comes out through ReadText. Numbers must pass IsDecimal before any conversion, and quantities
 * are rounded to four decimals in both ParseQuantity and JsonQuantity, so a quantity reads and
 * writes the same way. DumpBody renders a body as one line of text, and MaskSecrets blanks the
 * secret values in such text.
 */
#include "gateway/posapi/json_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace gateway {
namespace {

using exchange::G;

// True when `text` is an optional sign, digits, and optionally a point with digits.
bool IsDecimal(std::string_view text, bool* whole) {
  // For example, "-12" is whole and "1." and ".5" are decimals, while ".", "+" and "1a" fail
  // because they hold no digit or leave characters unread.
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0, fraction = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
    if (fraction == 0 && digits == 0) return false;
    *whole = false;
  } else {
    *whole = true;
  }
  return digits + fraction > 0 && i == text.size();
}

}  // namespace

Json JsonString(std::string_view gbk) {
  return exchange::ToUtf8(gbk);
}

Json JsonNumber(std::string_view text) {
  std::string trimmed = exchange::Trim(text);
  if (trimmed.empty()) return nullptr;
  bool whole = true;
  if (!IsDecimal(trimmed, &whole)) throw PosValueError(G("不是数字：") + trimmed);
  if (whole) {
    // errno is cleared first because strtoll sets it only on overflow; a whole number beyond long
    // long, such as one with twenty digits, falls through to the double path.
    errno = 0;
    long long value = std::strtoll(trimmed.c_str(), nullptr, 10);
    if (errno == 0) return value;
  }
  // Decimals go through JsonQuantity and are rounded to four places: "3.0" becomes the integer 3
  // and "2.50" becomes the double 2.5.
  return JsonQuantity(std::strtod(trimmed.c_str(), nullptr));
}

double ParseQuantity(std::string_view text) {
  std::string trimmed = exchange::Trim(text);
  bool whole = true;
  // An empty or blank text fails IsDecimal and throws, unlike JsonNumber, which maps it to null;
  // "0.12345" rounds to 0.1235.
  if (!IsDecimal(trimmed, &whole)) throw PosValueError(G("数量不是数字：") + trimmed);
  return std::round(std::strtod(trimmed.c_str(), nullptr) * 10000.0) / 10000.0;
}

std::string ShortestDecimal(double quantity) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", quantity);
  std::string out = text;
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  // A small negative value such as -0.00001 prints "-0.0000" and would otherwise come out as "-0".
  if (out == "-0") out = "0";
  return out;
}

Json JsonQuantity(double quantity) {
  double rounded = std::round(quantity * 10000.0) / 10000.0;
  // Below 9e15 a whole double converts to long long exactly, so whole quantities are written
  // without a fraction.
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 9e15)
    return static_cast<long long>(rounded);
  // The shortest text that reads back as this double, which for four decimals is the
  // decimal itself (0.5, 1.234).
  return std::strtod(ShortestDecimal(rounded).c_str(), nullptr);
}

std::string ReadText(const Json& object, std::string_view key) {
  if (!object.is_object()) throw PosValueError(G("返回内容不是对象，缺少 ") + std::string(key));
  auto member = object.find(std::string(key));
  if (member == object.end()) throw PosValueError(G("返回内容缺少 ") + std::string(key));
  if (member->is_null()) return {};
  if (member->is_string()) return exchange::ToGbk(member->get<std::string>());
  // Numbers, booleans, arrays and objects are returned as their JSON text, so the number 12 reads
  // as "12".
  return exchange::ToGbk(member->dump());
}

std::string ReadText(const Json* object, std::string_view key) {
  if (object == nullptr) throw PosValueError(G("返回内容缺少 ") + std::string(key));
  return ReadText(*object, key);
}

std::string MaskSecrets(std::string_view text) {
  static constexpr std::string_view kNames[] = {"\"accessToken\"", "\"loginPwd\"",
                                                "\"account_token\""};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t name_length = 0;
    for (auto name : kNames)
      if (text.substr(i, name.size()) == name) name_length = name.size();
    if (name_length == 0) {
      out += text[i++];
      continue;
    }
    // The name, blanks, a colon, blanks and an opening quote: the value follows.
    size_t j = i + name_length;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    bool colon = j < text.size() && text[j] == ':';
    if (colon) ++j;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    // A name not followed by a colon and a string, for example one with a numeric value, is copied
    // unchanged and scanning resumes after it.
    if (!colon || j >= text.size() || text[j] != '"') {
      out.append(text.substr(i, name_length));
      i += name_length;
      continue;
    }
    out.append(text.substr(i, j + 1 - i));
    size_t end = j + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    out += "***";
    i = std::min(end, text.size());
  }
  return out;
}

std::string DumpBody(const Json& body) {
  // An indent of -1 gives one line, ensure_ascii false keeps the UTF-8 bytes, and replace writes
  // U+FFFD for invalid UTF-8 instead of throwing.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace gateway
