/*
 * Formats fixed-width text fields, measuring GBK text in bytes and cutting only where GbkCharSize
 * says a character starts. PadField trims the value, cuts it through CutOnCharacter when it is too
 * long and fills it through Fill. FormatPrice first normalises the decimal with DecimalText and
 * then aligns it.
 */
#include "gateway/mapping/fixed_fields.h"

namespace gateway {
namespace {

constexpr size_t kPriceWidth = 9;

bool IsBlank(unsigned char c) {
  return c <= 0x20;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Fill(std::string_view text, size_t width, char fill) {
  // Any fill other than '0' pads with spaces, and only 'L' puts the padding behind the text. The
  // width must be at least the text size, which PadField ensures by cutting first.
  std::string padding(width - text.size(), fill == '0' ? '0' : ' ');
  if (fill == 'L') return std::string(text) + padding;
  return padding + std::string(text);
}

}  // namespace

size_t GbkCharSize(std::string_view text, size_t pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x81 || pos + 1 >= text.size()) return 1;
  return static_cast<unsigned char>(text[pos + 1]) >= 0x40 ? 2 : 1;
}

std::string_view CutOnCharacter(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = 0;
  // Steps one character at a time. For max_bytes 2 and a text of one ASCII byte followed by a
  // double-byte character, that character would end at byte 3, so only the ASCII byte is kept.
  while (end < text.size()) {
    size_t next = end + GbkCharSize(text, end);
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string PadField(std::string_view value, size_t width, char fill) {
  std::string_view trimmed = Trim(value);
  // The cut starts from the untrimmed value, so leading blanks count toward the width.
  if (trimmed.size() > width) return Fill(CutOnCharacter(value, width), width, fill);
  return Fill(trimmed, width, fill);
}

std::string BlankControlBytes(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string CutName(std::string_view name, size_t n) {
  return std::string(CutOnCharacter(name, n));
}

std::string DecimalText(std::string_view decimal) {
  size_t point = decimal.find('.');
  if (point == std::string_view::npos) return std::string(decimal);
  for (size_t i = point + 1; i < decimal.size(); ++i)
    if (decimal[i] < '0' || decimal[i] > '9') return std::string(decimal);
  size_t end = decimal.find_last_not_of('0');
  // For "1.00" the last non-zero byte is the point itself, so end moves back and "1" remains. For
  // "12.50" it stops at the 5 and gives "12.5".
  if (end == point) --end;  // nothing left of the fraction: drop the point too
  return std::string(decimal.substr(0, end + 1));
}

std::string FormatPrice(std::string_view amount) {
  std::string text = DecimalText(Trim(amount));
  if (text.empty()) text = "0";
  size_t point = text.find('.');
  if (point == std::string::npos) {
    text += ".00";
  } else if (text.size() - point - 1 < 2) {
    // The fraction is padded to two digits: "12.5" gets one zero, and a fraction of three or more
    // digits is kept as it is.
    text.append(2 - (text.size() - point - 1), '0');
  }
  // A text longer than the field, such as "1234567.00", keeps its last nine bytes: "234567.00".
  if (text.size() > kPriceWidth) return text.substr(text.size() - kPriceWidth);
  return std::string(kPriceWidth - text.size(), ' ') + text;
}

}  // namespace gateway
