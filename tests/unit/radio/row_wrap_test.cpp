// The row wrap keeps double-byte characters whole at the 20-byte row boundary.
#include "driver/radio/row_wrap.h"

#include <gtest/gtest.h>

#include "exchange/gbk.h"

namespace driver {
namespace {

using exchange::G;

TEST(WrapRowsTest, Table) {
  const std::string a19(19, 'a');
  // Rows are 20 bytes wide. A two-byte character that would start at the last byte of a row gets a
  // space before it, so it moves down whole.
  const std::string dian = G("点");  // two bytes
  struct Row {
    const char* legend;
    std::string text, wrapped;
  };
  // In the last row "x" shifts everything by one. After "x" and nine characters, 19 bytes, a space
  // fills byte 20, and the remaining three characters follow.
  const Row rows[] = {
      {"short text unchanged", "abc", "abc"},
      {"character ending exactly at byte 20", std::string(18, 'a') + dian,
       std::string(18, 'a') + dian},
      {"character across the row boundary moves down", a19 + dian, a19 + " " + dian},
      {"0x80 is not a first half", a19 + "\x80" + "b", a19 + "\x80" + "b"},
      {"every row is checked", std::string(20, 'b') + a19 + dian + "c",
       std::string(20, 'b') + a19 + " " + dian + "c"},
      {"Chinese text all the way", G("系统繁忙系统繁忙系统繁忙"), G("系统繁忙系统繁忙系统繁忙")},
      {"odd start shifts every row", "x" + G("系统繁忙系统繁忙系统繁忙"),
       "x" + G("系统繁忙系统繁忙系") + " " + G("统繁忙")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    // The result must match byte for byte, inserted spaces included.
    EXPECT_EQ(WrapRows(row.text), row.wrapped);
  }
}

}  // namespace
}  // namespace driver
