/*
 * Tests the line helpers. SplitLines accepts CRLF, LF and CR alike, while JoinLines, WriteLines
 * and AppendLine end every line with CRLF. WriteLines replaces the whole file and can set a mode
 * when it creates one, and ReadLines and ReadFile read the file back.
 */
#include "exchange/text_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace exchange {
namespace {

struct SplitCase {
  const char* name;
  std::string content;
  Lines expected;
};

// A trailing line end adds no empty last line, a last line without one is still kept, and a lone
// CRLF is a single empty line.
TEST(TextLines, SplitAcceptsEveryLineEnd) {
  const SplitCase cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lf", "a\nb\n", {"a", "b"}},
      {"cr", "a\rb\r", {"a", "b"}},
      {"mixed and unterminated", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"empty lines kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"empty content", "", {}},
      {"only a line end", "\r\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.content), c.expected) << c.name;
}

TEST(TextLines, JoinEndsEveryLineWithCrLf) {
  EXPECT_EQ(JoinLines({"DC   001", "x"}), "DC   001\r\nx\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

TEST(TextLines, WriteReplacesAndReadBack) {
  std::string path = ::testing::TempDir() + "/lines.txt";
  ASSERT_TRUE(WriteLines(path, {"one", "two", "three"}));
  // A shorter second write leaves nothing of the three longer lines, so the file is replaced, not
  // overwritten in place.
  ASSERT_TRUE(WriteLines(path, {"short"}));
  std::string content;
  ASSERT_TRUE(ReadFile(path, content));
  EXPECT_EQ(content, "short\r\n");
  ASSERT_TRUE(AppendLine(path, "more"));
  Lines lines;
  ASSERT_TRUE(ReadLines(path, lines));
  EXPECT_EQ(lines, (Lines{"short", "more"}));
  std::filesystem::remove(path);
  // Reading a missing file fails and empties the list it was given.
  EXPECT_FALSE(ReadLines(path, lines));
  EXPECT_TRUE(lines.empty());
}

TEST(TextLines, WriteCreatesWithTheGivenMode) {
  std::string path = ::testing::TempDir() + "/secret.txt";
  // The file is removed first, so the mode checked is the one given at creation.
  std::filesystem::remove(path);
  ASSERT_TRUE(WriteLines(path, {"1"}, 0600));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::filesystem::remove(path);
}

TEST(TextLines, WriteFailsInAMissingFolder) {
  EXPECT_FALSE(WriteLines(::testing::TempDir() + "/no/such/folder/x.txt", {"x"}));
}

}  // namespace
}  // namespace exchange
