/*
 * Fits GBK text into fixed byte widths for aligned reply columns. PadField trims the value, cuts a
 * long value with CutOnCharacter so no double-byte character is split, and then fills to the
 * width.
 */
#include "gateway/commands/query_fields.h"

#include "exchange/columns.h"

namespace gateway::query_fields {

std::string_view CutOnCharacter(std::string_view text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    auto byte = static_cast<unsigned char>(text[end]);
    // A lead byte in the last position counts as one byte, so a lone trailing lead byte can still
    // be kept.
    size_t width = (byte >= 0x81 && byte <= 0xFE && end + 1 < text.size()) ? 2 : 1;
    if (end + width > bytes) break;
    end += width;
  }
  return text.substr(0, end);
}

std::string PadField(std::string_view value, size_t width, char fill) {
  std::string text = exchange::Trim(value);
  // The cut is taken from the untrimmed value, so leading spaces count toward the width. The
  // result is never longer than `width`, which keeps `missing` from wrapping around. Example:
  // width 4, "ab" and fill '0' give "00ab".
  if (text.size() > width) text = std::string(CutOnCharacter(value, width));
  size_t missing = width - text.size();
  if (fill == '0') return std::string(missing, '0') + text;
  if (fill == 'R') return std::string(missing, ' ') + text;
  return text + std::string(missing, ' ');
}

}  // namespace gateway::query_fields
