// Text from outside shown on a terminal: control characters and bytes that are no UTF-8
// are escaped, readable text stays as it is.
#include "exchange/printable_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableTextTest, EscapesWhatATerminalWouldObey) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "FTDI FT232R USB UART", "FTDI FT232R USB UART"},
      {"Chinese", "基站适配器", "基站适配器"},
      {"escape sequence", "UART\x1b[2J", "UART\\x1b[2J"},
      {"line break and bell", "a\nb\a", "a\\x0ab\\x07"},
      {"delete", "a\x7f", "a\\x7f"},
      {"C1 control sequence introducer",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J"},
      {"no-break space is text",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"a lone byte of a GBK text", "\xbb\xf9", "\\xbb\\xf9"},
      {"cut sequence", "\xe5\x9f", "\\xe5\\x9f"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"backslash", "C:\\x1b", "C:\\\\x1b"},
      {"nul", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case& c : cases) EXPECT_EQ(exchange::PrintableText(c.text), c.shown) << c.name;
}

}  // namespace
