#include "exchange/gbk.h"

#include <gtest/gtest.h>

namespace exchange {
namespace {

TEST(Gbk, RoundTripsChineseText) {
  std::string gbk = ToGbk("收到,程序未处理！");
  // 8 Chinese characters of 2 bytes, one ASCII comma.
  EXPECT_EQ(gbk.size(), 17u);
  EXPECT_EQ(gbk.substr(0, 2), "\xCA\xD5");  // 收
  EXPECT_EQ(ToUtf8(gbk), "收到,程序未处理！");
}

TEST(Gbk, KeepsAsciiUnchanged) {
  EXPECT_EQ(ToGbk("DC   001"), "DC   001");
  EXPECT_EQ(ToUtf8("T1-BEGIN---"), "T1-BEGIN---");
}

TEST(Gbk, ReplacesWhatCannotBeConverted) {
  // An emoji has no GBK form; a lone continuation byte is not UTF-8.
  EXPECT_EQ(ToGbk("a😀b"), "a?b");
  EXPECT_EQ(ToGbk("a\x80z"), "a?z");
  // A GBK lead byte at the end has no trail byte.
  EXPECT_EQ(ToUtf8("ab\xCA"), "ab\xEF\xBF\xBD");
  // A trail byte that is a backslash is part of the character, not an escape.
  EXPECT_EQ(ToUtf8("\xD5\x5C"), "誠");
}

}  // namespace
}  // namespace exchange
