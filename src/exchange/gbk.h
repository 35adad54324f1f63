// GBK <-> UTF-8 conversion at the edges of the system. Inside, text is GBK bytes in
// std::string, so widths are byte counts; files, the log and the database use GBK, while
// JSON, HTTP, Qt and the terminal use UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace exchange {

// Converts UTF-8 text to GBK. A character GBK cannot hold becomes '?'; invalid UTF-8
// bytes become '?' as well. Never throws for bad input.
std::string ToGbk(std::string_view utf8);

// Converts GBK text to UTF-8. An invalid or incomplete GBK sequence becomes U+FFFD.
std::string ToUtf8(std::string_view gbk);

// The system's fixed texts are written in UTF-8 in the sources; G() gives their GBK bytes.
inline std::string G(std::string_view utf8) {
  return ToGbk(utf8);
}

}  // namespace exchange
