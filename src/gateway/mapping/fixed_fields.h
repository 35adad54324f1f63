// The fixed-width fields of the handheld data files, device files and query replies: GBK
// text measured in bytes, cut only between characters so that a handheld never receives
// half a Chinese character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway {

// Bytes of the character that starts at `text[pos]`: 2 for a byte from 0x81 followed by a
// byte from 0x40 (a GBK double-byte character), 1 otherwise (also for a lead byte that
// ends the text). `pos` must be inside the text.
size_t GbkCharSize(std::string_view text, size_t pos);

// The longest beginning of `text` of at most `max_bytes` bytes that ends between two
// characters.
std::string_view CutOnCharacter(std::string_view text, size_t max_bytes);

// One field of `width` bytes. The value is trimmed of leading and trailing spaces and
// control characters (bytes up to 0x20); a trimmed value that fits is filled to the width:
// fill '0' puts zeros in front, 'L' spaces behind, 'R' spaces in front. A trimmed value
// longer than the width gives the beginning of the value as given (untrimmed), cut between
// characters to at most `width` bytes and filled like a short value when a double-byte
// character did not fit.
std::string PadField(std::string_view value, size_t width, char fill);

// `text` with every control byte (below 0x20, and 0x7F) turned into a space, so that a
// record of the data files stays one line of its width whatever a name holds (CR, LF, a
// NUL byte). Such a byte is always a character of its own in GBK (a second byte is 0x40 or
// above and never 0x7F), so no character is split.
std::string BlankControlBytes(std::string text);

// The beginning of a name of at most `n` bytes, cut between characters (for text of ASCII
// and GB2312 characters the same as cutting to n bytes, one less when those bytes hold an
// odd number of single-byte characters).
std::string CutName(std::string_view name, size_t n);

// A decimal read from the database (such as "1.00" or "12.50") without trailing zeros of
// its fraction and without a bare decimal point: "1", "12.5"; other text is left as it is.
std::string DecimalText(std::string_view decimal);

// The price field: the amount as decimal text completed to at least two decimals ("28"
// and "28.00" give "28.00", "12.5" gives "12.50", "3.125" stays), right-aligned in 9
// bytes; a longer text keeps its last 9 characters. Empty text counts as 0.
std::string FormatPrice(std::string_view amount);

}  // namespace gateway
