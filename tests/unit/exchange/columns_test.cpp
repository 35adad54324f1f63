/*
 * Checks the exchange text helpers against fixed strings. Columns copies a one-based, inclusive
 * byte range and stops where the line ends. Trim strips spaces and control bytes, and EqualsNoCase
 * compares whole strings ignoring case. The file-name helpers spell the exchange files and find
 * one whatever its case.
 */
#include "exchange/columns.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "exchange/text_lines.h"

#include "exchange/file_names.h"
#include "exchange/gbk.h"

namespace exchange {
namespace {

TEST(Columns, CopiesOneBasedByteColumns) {
  struct Case {
    const char* name;
    std::string line;
    size_t first, last;
    std::string expected;
  } cases[] = {
      {"header code", "XGMM 007", 1, 4, "XGMM"},
      {"header number", "XGMM 007", 6, 8, "007"},
      {"line ends inside", "DL   5", 6, 8, "5"},
      {"line ends before", "DL", 6, 8, ""},
      {"empty line", "", 1, 4, ""},
      {"whole line", "abc", 1, 3, "abc"},
  };
  // "DL   5" has 6 bytes, so columns 6 to 8 give only "5", and a line shorter than the first
  // column gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(Columns(c.line, c.first, c.last), c.expected) << c.name;
}

TEST(Columns, CountsGbkBytesNotCharacters) {
  // Each of the four characters takes two GBK bytes, so columns 1 to 4 hold the first two
  // characters and the ASCII A sits at byte 9.
  std::string line = ToGbk("宫保鸡丁A");
  EXPECT_EQ(Columns(line, 1, 4), ToGbk("宫保"));
  EXPECT_EQ(Columns(line, 9, 9), "A");
}

TEST(Columns, TrimRemovesSpacesAndControlCharactersOnly) {
  EXPECT_EQ(Trim("  5\t\r\n"), "5");
  EXPECT_EQ(Trim("\x01 ab c \x1f"), "ab c");
  EXPECT_EQ(Trim("   "), "");
  // GBK bytes at either end stay.
  std::string name = ToGbk(" 鱼 ");
  EXPECT_EQ(Trim(name), ToGbk("鱼"));
}

TEST(Columns, CompareWithoutCase) {
  EXPECT_TRUE(EqualsNoCase("dc   001", "DC   001"));
  EXPECT_FALSE(EqualsNoCase("DC   001", "DC   002"));
  // A trailing space counts, so strings of different length never match.
  EXPECT_FALSE(EqualsNoCase("DC", "DC "));
}

TEST(FileNames, SpellEachExchangeFileOnce) {
  EXPECT_EQ(RequestFileName(3), "T3.TXT");
  EXPECT_EQ(ReplyFileName(12), "R12.TXT");
  EXPECT_EQ(DataFileName("菜品"), "菜品表.TXT");
  EXPECT_EQ(JoinPath("/a/", "TXT"), "/a/TXT");
  EXPECT_EQ(ExchangeFolder("/a"), "/a/TXT");
}

TEST(FileNames, FindsProvidedFilesWithoutRegardToCase) {
  std::string folder = ::testing::TempDir() + "/findnocase";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(FindNoCase(folder, "DX.TXT"), folder + "/DX.TXT");
  ASSERT_TRUE(WriteLines(folder + "/Dx.Txt", {"x"}));
  EXPECT_EQ(FindNoCase(folder, "DX.TXT"), folder + "/Dx.Txt");
  // Once the exact-case file exists it is the one returned, not the differently cased file written
  // earlier.
  ASSERT_TRUE(WriteLines(folder + "/DX.TXT", {"x"}));
  EXPECT_EQ(FindNoCase(folder, "DX.TXT"), folder + "/DX.TXT");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace exchange
