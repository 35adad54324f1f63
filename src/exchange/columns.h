// Fixed-width fields of GBK text: 1-based byte columns, trimming and case-free comparison.
#pragma once

#include <string>
#include <string_view>

namespace exchange {

// Copy of the bytes in columns `first`..`last` (1-based, inclusive). A line shorter than
// `last` gives a shorter copy, one shorter than `first` an empty one.
std::string Columns(std::string_view line, size_t first, size_t last);

// Copy of `count` bytes from column `first` (1-based), shorter when the line ends first.
std::string CopyFrom(std::string_view line, size_t first, size_t count);

// Removes leading and trailing spaces and control characters (bytes up to 0x20).
// GBK bytes (0x80 and above) are never removed.
std::string Trim(std::string_view text);

// ASCII comparison without regard to letter case; other bytes compare exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);

// ASCII upper-case copy.
std::string UpperAscii(std::string_view text);

}  // namespace exchange
