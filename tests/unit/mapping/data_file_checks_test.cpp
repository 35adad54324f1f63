// The checks on the handheld data files before they reach the handhelds: codes that several
// items share (blank codes and the requests' 000 passed over), the way out the warning names
// for each code switch, and the record count a download frame can still carry.
#include <gtest/gtest.h>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/mapping/data_file_checks.h"

namespace {

using exchange::G;
using gateway::HandDataFile;

std::string Shared(const std::vector<std::string>& records, size_t width,
                   std::string_view no_code = {}) {
  std::string text;
  for (const gateway::SharedCode& code : gateway::FindSharedCodes(records, width, no_code))
    text += "[" + code.code + "]x" + std::to_string(code.items) + " ";
  return text;
}

TEST(FindSharedCodesTest, NamesEachCodeThatTwoRecordsShareWithItsCount) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    size_t width;
    const char* no_code;
    std::string shared;
  };
  const Case cases[] = {
      {"POS codes cut to the field",
       {"SKU10"
        "0  x",
        "SKU10"
        "1  y",
        "SKU10"
        "2  z"},
       5,
       "",
       "[SKU10]x3 "},
      {"distinct codes", {"01a", "02b", "10c"}, 2, "", ""},
      {"in the order of first appearance, filling spaces dropped",
       {"B  1", "A  1", "B  2", "A  2", "C  1"},
       3,
       "",
       "[B]x2 [A]x2 "},
      {"items without a code are passed over", {"     x", "     y", "12   z"}, 5, "", ""},
      {"requests without a code (000) are passed over",
       {"000a", "000b", "010c", "010d"},
       3,
       "000",
       "[010]x2 "},
      {"a code differing in a space is another code", {"1 2a", "12 b"}, 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shared(c.records, c.width, c.no_code), c.shared);
  }
}

TEST(CheckHandDataFileTest, TheWayOutFollowsTheSwitchAndCountsAboveTheFrameLimitAreWarned) {
  gateway::Config config;
  const std::vector<std::string> dishes = {"SKU10" + std::string(95, ' '),
                                           "SKU10" + std::string(95, ' ')};
  std::vector<std::string> warnings =
      gateway::CheckHandDataFile(config, HandDataFile::kDishes, dishes);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(exchange::ToUtf8(warnings[0]),
            "菜品表.TXT：多个菜品共用手持机编码，手持机分不清它们。请在系统设置中启用菜品的编码"
            "映射(IsUseGoodsCodeSet=1)，再为没有映射编码的菜品生成编码(基础数据编码映射的“批量"
            "生成映射编码”，或 KelmarHand --generate-map-codes GD)。共用的编码：SKU10(2个)");
  config.is_use_goods_code_set = 1;
  warnings = gateway::CheckHandDataFile(config, HandDataFile::kDishes, dishes);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(exchange::ToUtf8(warnings[0])
                .find("请给这些菜品各不相同的映射编码，手持机只收前5位(基础数据编码映射，或 "
                      "KelmarHand --set-map-code GD)。共用的编码：SKU10(2个)"),
            std::string::npos);
  // The set-meal contents repeat their codes by nature.
  EXPECT_TRUE(gateway::CheckHandDataFile(config, HandDataFile::kSetMealContents, dishes).empty());

  // A count the download frame still carries, and the first it cannot.
  std::vector<std::string> reasons;
  for (size_t i = 0; i < exchange::kMaxDataFileRecords; ++i) reasons.push_back("  ");
  EXPECT_TRUE(gateway::CheckHandDataFile(config, HandDataFile::kReturnReasons, reasons).empty());
  reasons.push_back("  ");
  warnings = gateway::CheckHandDataFile(config, HandDataFile::kReturnReasons, reasons);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(exchange::ToUtf8(warnings[0]),
            "退菜理由表.TXT有50800条记录，一次下载最多能传50799条，通讯程序将拒绝下载这个文件。");
  // The gift reasons are not downloaded.
  EXPECT_TRUE(gateway::CheckHandDataFile(config, HandDataFile::kGiftReasons, reasons).empty());
}

}  // namespace
