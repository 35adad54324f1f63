// Values between the gateway's GBK texts and the POS server's JSON: strings, numbers from
// keyed or stored text, quantities in their shortest decimal form, reading answer members
// as text, and masking secrets before a body reaches the log.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gateway {

using Json = nlohmann::ordered_json;

// A value that cannot be placed into a body or read from an answer. GBK message.
class PosValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A GBK text as a JSON string (UTF-8 inside).
Json JsonString(std::string_view gbk);

// A number taken from text (an id from the database, a guest count): a whole number or a
// decimal, written bare; an empty text is null. Throws PosValueError for other texts.
Json JsonNumber(std::string_view text);

// A quantity as keyed: the text converted to a decimal with four decimal places. Throws
// PosValueError when the text is not a number.
double ParseQuantity(std::string_view text);
// The shortest decimal form of a four-decimal quantity: "2", "0.5", "1.234".
std::string ShortestDecimal(double quantity);
// A quantity as a JSON number in its shortest decimal form.
Json JsonQuantity(double quantity);

// Member `key` of an answer object as GBK text: a string as it is, a number or boolean as
// its JSON text, null as empty text. Throws PosValueError when `object` is not an object
// or lacks the member.
std::string ReadText(const Json& object, std::string_view key);
// The same for an object that may be absent (null): then the member is missing too.
std::string ReadText(const Json* object, std::string_view key);

// The body or answer text with the values of "accessToken", "loginPwd" and "account_token"
// replaced by "***", for the log.
std::string MaskSecrets(std::string_view text);

// JSON text of a body: one line, UTF-8, every string escaped as JSON requires.
std::string DumpBody(const Json& body);

}  // namespace gateway
