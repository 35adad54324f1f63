// Reply screens: the layout of reply lines into 20-byte rows and 50-byte screens, kept as
// golden files (one screen per line between '|' marks, GBK bytes as the handheld gets them).
#include "driver/translate/reply_screens.h"

#include <gtest/gtest.h>

#include "driver/translate/operate_file.h"
#include "exchange/gbk.h"
#include "unit/driver/golden.h"

namespace driver {
namespace {

using exchange::G;

// Brackets each screen with '|' marks on its own CRLF line, so the golden file shows trailing
// blanks and where each screen ends.
std::string Render(const std::vector<std::string>& screens) {
  std::string out;
  for (const std::string& screen : screens) out += "|" + screen + "|\r\n";
  return out;
}

// One golden case: the reply lines in UTF-8, which are converted to GBK before layout, and the
// byte length expected of each screen in order.
struct ScreenCase {
  const char* golden;
  std::vector<std::string> utf8_lines;
  std::vector<size_t> screen_sizes;
};

TEST(LayoutReplyTest, GoldenScreens) {
  const std::string a20(20, 'a');
  // The sizes follow from 20-byte rows packed into 50-byte screens. Three short lines fill 60
  // bytes, which makes one full screen and a 10-byte tail. Ten lines fill 200 bytes, which is four
  // full screens. Eleven lines fill 220 bytes, which is four screens plus 20 bytes.
  const std::vector<ScreenCase> cases = {
      {"three_short_lines", {"open ok", "table 12", "3 guests"}, {50, 10}},
      {"rows_of_20_and_21", {a20, a20 + "b"}, {50, 10}},
      {"chinese_at_byte_20", {"1234567890123456789点菜成功"}, {40}},
      {"ten_lines_one_page",
       {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9",
        "line 10"},
       {50, 50, 50, 50}},
      {"eleven_lines_two_pages",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
       {50, 50, 50, 50, 20}},
      {"long_chinese_line", {"菜品：宫保鸡丁 数量：2 单价：28.00 金额：56.00"}, {50, 10}},
  };
  for (const ScreenCase& row : cases) {
    SCOPED_TRACE(row.golden);
    exchange::Lines lines;
    for (const std::string& line : row.utf8_lines) lines.push_back(G(line));
    TDcjXx handheld;
    // NextScreen starts non-zero so the check below shows that LayoutReply resets it.
    handheld.NextScreen = 3;
    EXPECT_EQ(LayoutReply(lines, handheld), row.screen_sizes.size());
    EXPECT_EQ(handheld.NextScreen, 0u);
    std::vector<size_t> sizes;
    for (const std::string& screen : handheld.Screens) sizes.push_back(screen.size());
    EXPECT_EQ(sizes, row.screen_sizes);
    testing_support::ExpectGolden(std::string("unit/driver/golden/screens/") + row.golden + ".txt",
                                  Render(handheld.Screens));
  }
}

TEST(LayoutReplyTest, ShortReplyRowsArePaddedAndTheLastScreenHoldsTheTail) {
  TDcjXx handheld;
  LayoutReply({"A", "B", "C"}, handheld);
  ASSERT_EQ(handheld.Screens.size(), 2u);
  // Each row is padded to 20 bytes, so row C's first 10 bytes end screen 0 and its last 10 blanks
  // make screen 1.
  EXPECT_EQ(handheld.Screens[0],
            "A" + std::string(19, ' ') + "B" + std::string(19, ' ') + "C" + std::string(9, ' '));
  EXPECT_EQ(handheld.Screens[1], std::string(10, ' '));
}

TEST(LayoutReplyTest, ACharacterOnByte20StartsTheNextRow) {
  TDcjXx handheld;
  // The two GBK bytes would be the 20th and 21st of the row, so a space takes byte 20 and the
  // character opens row 2. That makes two rows, 40 bytes.
  LayoutReply({std::string(19, 'x') + G("点")}, handheld);
  ASSERT_EQ(handheld.Screens.size(), 1u);
  EXPECT_EQ(handheld.Screens[0].substr(0, 21), std::string(19, 'x') + " " + G("点").substr(0, 1));
  EXPECT_EQ(handheld.Screens[0].size(), 40u);
}

TEST(LayoutReplyTest, EmptyReplyBecomesTheBusyTextAndForgetsTheRequest) {
  TDcjXx handheld;
  // LastRequest is filled only so the test can show that an empty reply clears it.
  handheld.LastRequest =
      "\x12"
      "data";
  EXPECT_EQ(BusyText().size(), 20u);
  // An empty reply lays out as one screen holding BusyText exactly, with no padding to 50 bytes.
  EXPECT_EQ(LayoutReply({}, handheld), 1u);
  EXPECT_EQ(handheld.Screens, std::vector<std::string>{BusyText()});
  EXPECT_TRUE(handheld.LastRequest.empty());
}

TEST(LayoutReplyTest, AReplyBeyond254ScreensEndsWithTheCutNotice) {
  // A frame counts screens in one byte, and 0xFF would end the frame: 635 rows are 254
  // screens, one row more is too many.
  struct Case {
    int lines;
    bool cut;
  };
  const std::string notice_row = CutNotice() + std::string(20 - CutNotice().size(), ' ');
  // 635 rows of 20 bytes are 12700 bytes, exactly 254 screens of 50. With more rows the notice
  // takes the place of the 635th row, and 1100 rows are cut to the same 254 screens.
  for (Case c : {Case{635, false}, Case{636, true}, Case{1100, true}}) {
    SCOPED_TRACE(c.lines);
    exchange::Lines lines;
    for (int i = 1; i <= c.lines; ++i) {
      std::string line = "line " + std::to_string(i);
      // Every line is resized to exactly 20 bytes, so each is one row and the screen arithmetic
      // stays exact.
      line.resize(20, '.');
      lines.push_back(line);
    }
    TDcjXx handheld;
    EXPECT_EQ(LayoutReply(lines, handheld), 254u);
    ASSERT_EQ(handheld.Screens.size(), 254u);
    // The last screen holds the second half of row 633 and rows 634 and 635.
    const std::string& last = handheld.Screens.back();
    ASSERT_EQ(last.size(), 50u);
    // The last screen starts with the 10-byte tail of lines[632], so lines[633] sits at offset 10.
    EXPECT_EQ(last.substr(10, 20), lines[633]);
    EXPECT_EQ(last.substr(30), c.cut ? notice_row : lines[634]);
  }
  EXPECT_EQ(exchange::ToUtf8(CutNotice()), "内容过长,其余未显示");
}

TEST(LayoutTextTest, BusyTextIsOneUnfilledScreen) {
  TDcjXx handheld;
  handheld.Screens = {"old", "old"};
  handheld.NextScreen = 2;
  // LayoutText drops the old screens and resets NextScreen, just as LayoutReply does.
  LayoutText(BusyText(), handheld);
  EXPECT_EQ(handheld.Screens, std::vector<std::string>{BusyText()});
  EXPECT_EQ(handheld.NextScreen, 0u);

  // 120 bytes make screens of 50, 50 and 20, so the last screen is not filled out to 50.
  LayoutText(std::string(120, 'z'), handheld);
  ASSERT_EQ(handheld.Screens.size(), 3u);
  EXPECT_EQ(handheld.Screens[2].size(), 20u);
}

}  // namespace
}  // namespace driver
