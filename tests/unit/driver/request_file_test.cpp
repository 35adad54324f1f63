// Request files as the gateway reads them: golden files for an order, a login and a
// message to the front desk, and the field cutting rules.
#include "driver/translate/request_file.h"

#include <gtest/gtest.h>

#include "driver/translate/command_table.h"
#include "exchange/gbk.h"
#include "unit/driver/golden.h"

namespace driver {
namespace {

using exchange::G;

// One order item of 40 bytes as a handheld keys it; the time bytes are sent plus 1.
std::string OrderItem(const std::string& table, const std::string& dish, int hour, int minute,
                      int second) {
  // The widths 7+5+4+12+2+1+3+4+2 add up to 40, the item length the tests pass to RequestLines.
  std::string item = table;                   // 7
  item += dish;                               // 5
  item += "0002";                             // 4 quantity
  // The three GBK characters take 6 bytes, and 6 spaces fill the request field to 12.
  item += G("不要辣") + std::string(6, ' ');  // 12 request
  item += "01";                               // 2
  item += "0";                                // 1
  // Each time byte is sent one above its value, so hour 9 goes out as 10. The request line shows
  // it again as 09.
  item += static_cast<char>(hour + 1);
  item += static_cast<char>(minute + 1);
  item += static_cast<char>(second + 1);
  item += "A001";  // 4
  item += "01";    // 2
  return item;
}

TEST(RequestFileTest, GoldenFiles) {
  const std::string order = OrderItem("A01    ", "10023", 9, 5, 0) +
                            OrderItem("A01    ", "20001", 12, 30, 59) +
                            OrderItem("A01    ", "3    ", 23, 59, 7);
  // Three items of 40 bytes each.
  ASSERT_EQ(order.size(), 120u);
  struct Row {
    const char* golden;
    uint8_t code;
    std::string data;
    size_t item_length;
    size_t line_count;
  };
  // The line count is the header plus one line per item. The three-item order gives 4, a single
  // data line gives 2, and power-on without data gives only the header. The front-desk message is
  // "200", 6 GBK bytes and "\x01", so 10 bytes. Without the last byte it is 9.
  const Row rows[] = {
      {"order_three_items", 18, order, 40, 4},
      {"login", 29,
       "0000000001"
       "8001"
       "pass    ",
       22, 2},
      {"message_to_front_desk", 28, std::string("200") + G("请加水") + "\x01", 10, 2},
      {"message_to_front_desk_other", 28, std::string("200") + G("请加水"), 9, 2},
      {"power_on_without_data", 5, "", 0, 1},
      {"open_table_short_data", 13, "A01", 3, 2},
      {"unknown_code", 99, "xyz", 3, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    // "001" is the handheld number that RequestLines puts into the header, as in "DC   001".
    exchange::Lines lines = RequestLines(row.code, "001", row.data, row.item_length);
    EXPECT_EQ(lines.size(), row.line_count);
    testing_support::ExpectGolden(std::string("unit/driver/golden/requests/") + row.golden + ".TXT",
                                  exchange::JoinLines(lines));
  }
}

TEST(RequestFileTest, OrderLinesCarryTheTimeAsHoursMinutesSeconds) {
  exchange::Lines lines = RequestLines(18, "001", OrderItem("A01    ", "10023", 9, 5, 0), 40);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "DC   001");
  // Fields are joined by single spaces. The 12-byte request field is 6 GBK bytes and 6 spaces, and
  // the separator makes 7 spaces. The time bytes 10, 6 and 1 are each read back one lower, as
  // 09:05:00.
  EXPECT_EQ(lines[1], "A01     10023 0002 " + G("不要辣") + "       01 0 09:05:00 A001 01");
}

TEST(RequestFileTest, AnOrderWithAnEmptyLastPacketIsCutIntoFullItems) {
  const std::string two =
      OrderItem("B02    ", "10001", 1, 2, 3) + OrderItem("B02    ", "10002", 4, 5, 6);
  // With an item length of 0, the 80 bytes are still cut into two 40-byte items, giving the header
  // plus two lines.
  exchange::Lines lines = RequestLines(18, "002", two, 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("01:02:03"), std::string::npos);
  EXPECT_NE(lines[2].find("04:05:06"), std::string::npos);
}

TEST(RequestFileTest, FieldsAreCutNotTrimmed) {
  struct Row {
    const char* legend;
    std::string data;
    std::vector<int> widths;
    std::string line;
  };
  // SplitFields cuts the data by position and keeps a field's own spaces. With widths 4, 2 and 5,
  // "A01 02B0001" gives "A01 ", "02" and "B0001". The cases also show that bytes past the last
  // width are dropped.
  const Row rows[] = {
      {"exact", "A01 02B0001", {4, 2, 5}, "A01  02 B0001"},
      {"short data leaves empty trailing fields", "A0", {4, 2, 5}, "A0  "},
      {"data beyond the widths is dropped", "1234567", {2, 2}, "12 34"},
      {"no widths gives an empty line", "abc", {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    EXPECT_EQ(SplitFields(row.data, row.widths), row.line);
  }
}

TEST(CommandTableTest, NamesAreFourBytes) {
  // Each name fills four bytes: short names end in spaces, and the GBK names are two double-byte
  // characters. Codes 12 and 16 share "CT  ".
  EXPECT_EQ(CommandOf(18).name, "DC  ");
  EXPECT_EQ(CommandOf(12).name, "CT  ");
  EXPECT_EQ(CommandOf(16).name, "CT  ");
  EXPECT_EQ(CommandOf(20).name, "LSC ");
  EXPECT_EQ(CommandOf(33).name, "FLAS");
  EXPECT_EQ(CommandOf(35).name, G("通知"));
  EXPECT_EQ(CommandOf(85).name, G("测试"));
  EXPECT_EQ(CommandOf(200).name, "NOFu");
  // The header is the four-byte name, one space and the handheld number: "DC  " + " " + "001".
  EXPECT_EQ(RequestHeader(18, "001"), "DC   001");
}

}  // namespace
}  // namespace driver
