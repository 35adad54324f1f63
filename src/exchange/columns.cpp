/*
 * Byte-column helpers for fixed-width GBK lines, with 1-based inclusive columns, trimming and
 * ASCII-only case folding.
 */
#include "exchange/columns.h"

namespace exchange {
namespace {

bool IsBlank(char c) {
  // The unsigned cast keeps GBK bytes from 0x80 up from counting as blank, while NUL, tab and the
  // other control bytes do count.
  return static_cast<unsigned char>(c) <= 0x20;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string Columns(std::string_view line, size_t first, size_t last) {
  // Example: Columns(line, 3, 10) copies 8 bytes starting at column 3. A first column of 0 or a
  // reversed range gives an empty string.
  if (first < 1 || last < first) return {};
  return CopyFrom(line, first, last - first + 1);
}

std::string CopyFrom(std::string_view line, size_t first, size_t count) {
  // A start past the end gives an empty string rather than an out-of-range error from substr.
  if (first < 1 || first > line.size()) return {};
  return std::string(line.substr(first - 1, count));
}

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

}  // namespace exchange
