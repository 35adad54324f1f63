// The fixed-width fields of the query replies (PadField, shared with the data files):
// filled to their width and cut without parting a GBK double-byte character.
#include "gateway/mapping/fixed_fields.h"

#include <gtest/gtest.h>

#include "exchange/gbk.h"

namespace gateway {
namespace {

using exchange::G;

TEST(QueryFieldsTest, PadFieldFillsAndCutsOnCharacters) {
  struct Case {
    const char* name;
    std::string value;  // GBK
    size_t width;
    char fill;
    std::string field;  // GBK
  } cases[] = {
      {"left-aligned", G("老鸭汤"), 10, 'L', G("老鸭汤") + "    "},
      {"right-aligned", "1", 9, 'R', "        1"},
      {"zeros in front", "5", 2, '0', "05"},
      {"empty value", "", 3, '0', "000"},
      {"spaces and control characters trimmed", " \t12 \r", 4, 'L', "12  "},
      {"exact width", G("清蒸石斑鱼"), 10, 'L', G("清蒸石斑鱼")},
      {"long name: first bytes", G("鲜活波士顿龙虾两吃"), 14, 'L', G("鲜活波士顿龙虾")},
      // A Latin letter shifts the characters: byte 10 would be the first half of 丁.
      {"cut before a split character", "A" + G("宫保鸡丁宫保"), 10, 'L', "A" + G("宫保鸡丁") + " "},
      // A GBK character whose second byte is below 0x80 (丂 is 0x81 0x40) is kept whole.
      {"second byte below 0x80", "AB" + G("丂丂"), 5, 'L', "AB" + G("丂") + " "},
      {"a long value is cut as given, untrimmed", "  abcdef", 4, 'L', "  ab"},
  };
  for (const auto& c : cases) {
    std::string field = PadField(c.value, c.width, c.fill);
    EXPECT_EQ(field, c.field) << c.name;
    EXPECT_EQ(field.size(), c.width) << c.name;
  }
}

}  // namespace
}  // namespace gateway
