// Member checks of request bodies.
#include "fields.h"

#include <cmath>
#include <cstdio>

namespace possim {

// Only a reference to `value` is kept, so the Json must outlive this Fields. An empty `where`
// marks the whole body and gives the body message; any other `where` names the nested object in
// the type message.
Fields::Fields(const Json& value, std::string where) : object_(value), where_(std::move(where)) {
  if (!value.is_object())
    throw Refusal(where_.empty() ? "请求报文必须是JSON对象"
                                 : "参数类型错误：" + where_ + "应为对象");
}

std::string Fields::Where(const std::string& name) const {
  // With where_ "detailList[2]" and name "qty" this gives "detailList[2].qty"; at the top level it
  // gives just "qty".
  return where_.empty() ? name : where_ + "." + name;
}

// Callers test contains(name) first, so at() finds the member. `ok` is the kind test the caller
// already made, and `kind` is the word put into the type refusal.
const Json& Fields::Member(const std::string& name, bool ok, const char* kind) const {
  const Json& value = object_.at(name);
  if (!ok) throw Refusal("参数类型错误：" + Where(name) + "应为" + kind);
  return value;
}

const std::string& Fields::String(const std::string& name) const {
  if (!object_.contains(name)) throw Refusal("缺少参数：" + Where(name));
  // get_ref returns a reference into the body's own string, so it is valid only as long as the
  // body Json lives.
  return Member(name, object_.at(name).is_string(), "字符串").get_ref<const std::string&>();
}

const std::string& Fields::NonEmpty(const std::string& name) const {
  const std::string& value = String(name);
  if (value.empty()) throw Refusal("参数不能为空：" + Where(name));
  return value;
}

std::string Fields::Number(const std::string& name) const {
  if (!object_.contains(name)) throw Refusal("缺少参数：" + Where(name));
  return NumberText(Member(name, object_.at(name).is_number(), "数字"));
}

bool Fields::Boolean(const std::string& name) const {
  if (!object_.contains(name)) throw Refusal("缺少参数：" + Where(name));
  return Member(name, object_.at(name).is_boolean(), "布尔值").get<bool>();
}

const Json& Fields::Array(const std::string& name) const {
  if (!object_.contains(name)) throw Refusal("缺少参数：" + Where(name));
  return Member(name, object_.at(name).is_array(), "数组");
}

Fields Fields::Object(const std::string& name) const {
  if (!object_.contains(name)) throw Refusal("缺少参数：" + Where(name));
  // The nested Fields takes Where(name) as its own `where`, so refusals deeper down carry the full
  // path, for example "reqHeader.accessToken".
  return Fields(Member(name, object_.at(name).is_object(), "对象"), Where(name));
}

std::string NumberText(const Json& number) {
  // Integers are dumped as they are, so 12 gives "12", with no decimal point and no rounding.
  if (number.is_number_integer()) return number.dump();
  double value = number.get<double>();
  if (!std::isfinite(value)) throw Refusal("数值无效");
  // Quantities and prices carry at most four decimals; more are rounded.
  char buffer[64];
  // "%.4f" rounds to four decimals and never uses an exponent. For example 2.5 prints "2.5000" and
  // is trimmed to "2.5", 3.0 prints "3.0000" and becomes "3", and 1.23456 becomes "1.2346".
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A tiny negative such as -0.00001 prints "-0.0000" and trims to "-0", which is written as "0".
  if (text == "-0") text = "0";
  return text;
}

bool IsDigits(const std::string& text) {
  // Empty text is not digits, so IsDecimal refuses "" and a lone sign.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsDecimal(const std::string& text) {
  std::string rest = text;
  // Only one leading sign is dropped, so "+-1" still fails.
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.erase(0, 1);
  auto dot = rest.find('.');
  if (dot == std::string::npos) return IsDigits(rest);
  std::string whole = rest.substr(0, dot), fraction = rest.substr(dot + 1);
  // The whole part may be empty, so ".5" and "-.5" pass. The fraction must have digits, so "5."
  // fails.
  return (whole.empty() || IsDigits(whole)) && IsDigits(fraction);
}

}  // namespace possim
