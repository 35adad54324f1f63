/*
 * Tests CommandProcessor dispatch by sending UTF-8 request lines, converted to GBK, through
 * Process. Each test then compares the rewritten lines and the log lines a RecordingPane
 * collected. The fixture's Database is never connected. CommandRequest column reads and
 * IsAllDigits are tested directly.
 */
#include "gateway/commands/command_processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/recording_pane.h"

#include <filesystem>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"

namespace gateway {
namespace {

using testing_support::RecordingPane;

using exchange::G;

class CommandProcessorTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, which matters here: log_ needs folder_ and pane_, and
  // context_ is built from log_, config_ and db_; the pid keeps test processes running side by
  // side in separate folders.
  CommandProcessorTest()
      : folder_(::testing::TempDir() + "/commands-" + std::to_string(::getpid())),
        log_(folder_, &pane_),
        context_{log_, config_, db_},
        processor_(context_) {}
  ~CommandProcessorTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs UTF-8 request lines through the processor; returns the reply in UTF-8.
  std::vector<std::string> Run(const std::vector<std::string>& request, bool* ok = nullptr) {
    exchange::Lines lines;
    for (const auto& line : request) lines.push_back(G(line));
    // Process rewrites the request vector in place, so the reply is read back from the same lines.
    bool result = processor_.Process(lines);
    if (ok) *ok = result;
    std::vector<std::string> reply;
    for (const auto& line : lines) reply.push_back(exchange::ToUtf8(line));
    return reply;
  }

  std::string folder_;
  RecordingPane pane_;
  Logger log_;
  Config config_;
  Database db_;  // never connected: dispatch needs no statement
  CommandContext context_;
  CommandProcessor processor_;
};

TEST_F(CommandProcessorTest, ChangePasswordIsAlwaysRefused) {
  bool ok = false;
  EXPECT_EQ(Run({"XGMM 007", "12345678 87654321"}, &ok),
            (std::vector<std::string>{"XGMM 007", "不允许修改密码！"}));
  EXPECT_TRUE(ok);
  // The passwords of the request never reach the log.
  EXPECT_EQ(pane_.lines,
            (std::vector<std::string>{"开始-------------------", "T1-BEGIN---", "XGMM 007",
                                      "******** ********", "T1-END---", "修改密码: 机号:007",
                                      "不允许修改密码: 机号:007", "========================="}));
}

TEST_F(CommandProcessorTest, DispatchIgnoresLetterCaseAndPadding) {
  // Lowercase "xgmm" followed by extra spaces still reaches the refusal handler, and the header
  // comes back unchanged.
  EXPECT_EQ(Run({"xgmm   5"}), (std::vector<std::string>{"xgmm   5", "不允许修改密码！"}));
  EXPECT_EQ(pane_.lines.back(), "=========================");
  EXPECT_EQ(pane_.lines[pane_.lines.size() - 2], "不允许修改密码: 机号:5");
}

TEST_F(CommandProcessorTest, CodeWithoutHandlerKeepsTheDataLines) {
  struct Case {
    const char* name;
    std::vector<std::string> request;
    std::string code;
  } cases[] = {
      {"unknown code", {"ABCD 001", "line one", "line two"}, "ABCD"},
      {"blank code", {"     001", "data"}, ""},
      {"header only", {"ZZZZ"}, "ZZZZ"},
  };
  // pane_ keeps growing across the cases, so only its last line is checked for each case.
  for (const auto& c : cases) {
    bool ok = true;
    std::vector<std::string> expected = c.request;
    expected.push_back("收到,程序未处理！");
    EXPECT_EQ(Run(c.request, &ok), expected) << c.name;
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(pane_.lines.back(), "收到,程序未处理：" + c.code) << c.name;
  }
}

// The echo of an unknown command is cut to 200 bytes of data in all, never inside a
// double-byte character: a 1 MB data line does not come back as thousands of screens.
TEST_F(CommandProcessorTest, CodeWithoutHandlerEchoesBoundedData) {
  struct Case {
    const char* name;
    std::vector<std::string> request;
    std::vector<std::string> echoed;
  } cases[] = {
      {"1 MB line", {"ABCD 001", std::string(1 << 20, 'x')}, {std::string(200, 'x')}},
      {"lines past the limit",
       {"ABCD 001", std::string(150, 'a'), std::string(100, 'b'), "c"},
       {std::string(150, 'a'), std::string(50, 'b')}},
      // 199 ASCII bytes, then a character of two bytes that would cross the limit.
      {"double-byte character at the limit",
       {"ABCD 001", std::string(199, 'a') + "台台"},
       {std::string(199, 'a')}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected{"ABCD 001"};
    expected.insert(expected.end(), c.echoed.begin(), c.echoed.end());
    expected.push_back("收到,程序未处理！");
    EXPECT_EQ(Run(c.request), expected) << c.name;
  }
}

TEST_F(CommandProcessorTest, EmptyRequestGetsOnlyTheFailureLine) {
  bool ok = true;
  // An empty request gets no header back, only the failure line, and its log line starts with
  // "处理异常：".
  EXPECT_EQ(Run({}, &ok), (std::vector<std::string>{"处理未完成！"}));
  EXPECT_FALSE(ok);
  EXPECT_EQ(pane_.lines.back().rfind("处理异常：", 0), 0u) << pane_.lines.back();
}

TEST_F(CommandProcessorTest, FieldReadsFollowColumnsAndRaiseOnMissingLines) {
  exchange::Lines lines{"KT   001", "A01  4"};
  CommandRequest request(lines, context_);
  request.ReadHeader();
  EXPECT_EQ(request.code(), "KT");
  EXPECT_EQ(request.hand_no(), "001");
  // Columns are 1-based and inclusive: columns 1 to 4 of "A01  4" are "A01 ", which RawField keeps
  // and Field trims; columns past the end give "", and a missing line throws CommandError.
  EXPECT_EQ(request.Field(2, 1, 4), "A01");
  EXPECT_EQ(request.RawField(2, 1, 4), "A01 ");
  EXPECT_EQ(request.Field(2, 6, 7), "4");
  EXPECT_EQ(request.Field(2, 9, 12), "");
  EXPECT_THROW(request.Field(3, 1, 4), CommandError);
}

TEST(IsAllDigits, AcceptsOnlyDigitsAfterTrimming) {
  EXPECT_TRUE(IsAllDigits(" 00123 "));
  // Empty and all-blank strings count as all digits, but a space between digits does not.
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("   "));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits("1 2"));
  EXPECT_FALSE(IsAllDigits("-1"));
}

}  // namespace
}  // namespace gateway
