// The fixed-width fields of the handheld data files: fills, cuts that never split a GBK
// character (also one whose second byte is below 0x80), prices and decimals as text.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/mapping/fixed_fields.h"

namespace {

using exchange::G;
using gateway::BlankControlBytes;
using gateway::CutName;
using gateway::DecimalText;
using gateway::FormatPrice;
using gateway::PadField;

// 丂 is GBK 0x81 0x40: its second byte looks like a single-byte character.
const std::string kLowTrail = "\x81\x40";

TEST(PadFieldTest, FillsTrimsAndCuts) {
  struct Case {
    const char* name;
    std::string value;
    size_t width;
    char fill;
    std::string field;
  };
  const Case cases[] = {
      {"category code 5 gets a zero", "5", 2, '0', "05"},
      {"dish code 123 left-aligned", "123", 5, 'L', "123  "},
      {"count right-aligned", "1", 9, 'R', "        1"},
      {"empty value, zeros", "", 3, '0', "000"},
      {"empty value, spaces", "", 4, 'L', "    "},
      {"spaces and control characters trimmed", " \t7\r ", 3, '0', "007"},
      {"trimmed value that fits", "  12345 ", 5, 'R', "12345"},
      {"too long: the value as given, cut", "  123456", 5, 'L', "  123"},
      {"Chinese fits", G("份"), 4, 'L', G("份") + "  "},
      {"Chinese cut between characters", G("宫保鸡丁"), 5, 'L', G("宫保") + " "},
      {"Chinese cut, right-aligned", G("宫保鸡丁"), 5, 'R', " " + G("宫保")},
      {"Latin and Chinese cut", "a" + G("宫保"), 4, 'L', "a" + G("宫") + " "},
      {"low second byte not split", "a" + kLowTrail + kLowTrail, 4, 'L', "a" + kLowTrail + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field = PadField(c.value, c.width, c.fill);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(field.size(), c.width);
  }
}

TEST(BlankControlBytesTest, EveryControlByteBecomesASpaceAndCharactersStayWhole) {
  EXPECT_EQ(BlankControlBytes(G("夫妻") + "\n" + G("肺片")), G("夫妻 肺片"));
  EXPECT_EQ(BlankControlBytes(G("酒水") + "\r\n" + G("饮料")), G("酒水  饮料"));
  EXPECT_EQ(BlankControlBytes(std::string("a\0b\x1F\x7F", 5)), "a b  ");
  // Second bytes of GBK characters are 0x40 and above, never 0x7F: they stay.
  const std::string text = kLowTrail + G("宫保") + "\x81\x80" + "~";
  EXPECT_EQ(BlankControlBytes(text), text);
}

TEST(CutNameTest, CutsBetweenCharacters) {
  struct Case {
    const char* name;
    std::string value;
    size_t n;
    std::string cut;
  };
  const Case cases[] = {
      {"11 characters to 10", G("鲜活波士顿龙虾两吃配"), 20, G("鲜活波士顿龙虾两吃配")},
      {"22 bytes to 20", G("鲜活波士顿龙虾两吃配芝"), 20, G("鲜活波士顿龙虾两吃配")},
      {"a letter and 10 characters to 19 bytes", "A" + G("鲜活波士顿龙虾两吃配"), 20,
       "A" + G("鲜活波士顿龙虾两吃")},
      {"8-character reason to 5", G("上菜太慢请多包涵"), 10, G("上菜太慢请")},
      {"two letters keep 20 bytes", "AB" + G("鲜活波士顿龙虾两吃配"), 20,
       "AB" + G("鲜活波士顿龙虾两吃")},
      {"short name whole", G("米饭"), 20, G("米饭")},
      // Counting bytes below 0x7F would keep 4 bytes here and split the second 丂.
      {"low second byte", kLowTrail + "a" + kLowTrail, 4, kLowTrail + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutName(c.value, c.n), c.cut);
  }
  // The name field of a dish: a letter and 10 characters give 19 bytes and one space.
  EXPECT_EQ(PadField(CutName("A" + G("鲜活波士顿龙虾两吃配"), 20), 20, 'L'),
            "A" + G("鲜活波士顿龙虾两吃") + " ");
  // A return reason: 5 characters, then 10 spaces.
  EXPECT_EQ(PadField(CutName(G("上菜太慢请多包涵"), 10), 20, 'L'),
            G("上菜太慢请") + std::string(10, ' '));
}

TEST(FormatPriceTest, TwoDecimalsRightAlignedInNineBytes) {
  struct Case {
    std::string amount;
    std::string field;
  };
  const Case cases[] = {
      {"28", "    28.00"},    {"28.00", "    28.00"},     {"12.5", "    12.50"},
      {"12.50", "    12.50"}, {"3.125", "    3.125"},     {"0.00", "     0.00"},
      {"", "     0.00"},      {"1234567.5", "234567.50"}, {"1234567.50", "234567.50"},
      {"-6.00", "    -6.00"}, {"999999.99", "999999.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(FormatPrice(c.amount), c.field);
  }
}

TEST(DecimalTextTest, DropsTrailingZeros) {
  struct Case {
    std::string decimal;
    std::string text;
  };
  const Case cases[] = {{"1.00", "1"},  {"12.50", "12.5"}, {"0.00", "0"}, {"10.00", "10"},
                        {"100", "100"}, {"2.25", "2.25"},  {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimal);
    EXPECT_EQ(DecimalText(c.decimal), c.text);
  }
  // A set-meal content line with count 1 and price 0.
  EXPECT_EQ(PadField(DecimalText("1.00"), 9, 'R'), std::string(8, ' ') + "1");
  EXPECT_EQ(PadField(DecimalText("0.00"), 9, 'R'), std::string(8, ' ') + "0");
}

}  // namespace
