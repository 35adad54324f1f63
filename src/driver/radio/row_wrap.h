// The handheld shows text in rows of 20 bytes: the row wrap that never splits a
// double-byte GBK character at a row boundary.
#pragma once

#include <string>
#include <string_view>

namespace driver {

inline constexpr size_t kRowBytes = 20;

// Walks the text row by row; when a row would end on the first half of a double-byte
// character (a byte above 0x80), a space is inserted before it so the character starts
// the next row. Rows are not filled up: the result is the text with those spaces only.
std::string WrapRows(std::string_view text);

}  // namespace driver
