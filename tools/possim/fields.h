// Reading the members of a request body the way a strict POS server does: each member must
// be present and of its documented kind, or the request is refused with a clear message.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace possim {

using Json = nlohmann::ordered_json;

// A request the POS refuses; what() is the Chinese message sent back as "msg".
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The members of one JSON object. `where` names the object in messages ("" for the body,
// "reqHeader", "detailList[2]").
class Fields {
 public:
  // Refuses unless `value` is an object.
  Fields(const Json& value, std::string where);

  // Each accessor refuses a missing member ("缺少参数：x") or one of another kind
  // ("参数类型错误：x应为字符串").
  const std::string& String(const std::string& name) const;
  // A string that must not be empty ("参数不能为空：x").
  const std::string& NonEmpty(const std::string& name) const;
  // A JSON number, returned as its shortest decimal text (2, 0.5, 1.234).
  std::string Number(const std::string& name) const;
  bool Boolean(const std::string& name) const;
  const Json& Array(const std::string& name) const;
  Fields Object(const std::string& name) const;
  bool Has(const std::string& name) const { return object_.contains(name); }
  const Json& json() const { return object_; }
  std::string Where(const std::string& name) const;

 private:
  const Json& Member(const std::string& name, bool ok, const char* kind) const;
  const Json& object_;
  std::string where_;
};

// The text of a JSON number without exponent or trailing zeros.
std::string NumberText(const Json& number);

// A decimal text (digits, optional sign and fraction); false for anything else.
bool IsDecimal(const std::string& text);
bool IsDigits(const std::string& text);

}  // namespace possim
