#include "gateway/core/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include "support/recording_pane.h"

#include <ctime>
#include <filesystem>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/operator_messages.h"

namespace gateway {
namespace {

using testing_support::RecordingPane;

using exchange::G;
using std::chrono::system_clock;

system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/log-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/Log";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(std::filesystem::path(folder_).parent_path());
    now_ = LocalTime(2025, 4, 15, 9, 5, 7);
  }
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::path(folder_).parent_path());
  }

  std::vector<std::string> FileLines(const std::string& name) {
    exchange::Lines lines;
    exchange::ReadLines(folder_ + "/" + name, lines);
    std::vector<std::string> utf8;
    for (auto& line : lines) utf8.push_back(exchange::ToUtf8(line));
    return utf8;
  }

  std::string folder_;
  system_clock::time_point now_;
  RecordingPane pane_{/*keep_stamp=*/true};
};

TEST_F(LogTest, FirstCallOpensThePaneAndWritesTheDailyFile) {
  Logger log(folder_, &pane_, [&] { return now_; });
  log.WriteLog(Logger::kNormal, G("程序退出"));
  EXPECT_EQ(pane_.lines, (std::vector<std::string>{"2025-04-15 09:05:07    开始-------------------",
                                                   "2025-04-15 09:05:07    程序退出"}));
  EXPECT_EQ(FileLines("ErrorLog2025-04-15.TXT"),
            (std::vector<std::string>{"2025-04-15 09:05:07    程序退出"}));
  std::string raw;
  exchange::ReadFile(folder_ + "/ErrorLog2025-04-15.TXT", raw);
  EXPECT_EQ(raw, "2025-04-15 09:05:07    " + G("程序退出") + "\r\n");  // GBK, CR LF
}

TEST_F(LogTest, DetailLinesReachThePaneOnlyWithShowAllLogs) {
  Logger log(folder_, &pane_, [&] { return now_; });
  log.WriteLog(Logger::kNormal, "a");
  log.WriteLog(Logger::kDetail, "{\"body\":1}");
  EXPECT_EQ(pane_.lines.size(), 2u);
  log.SetShowAllLogs(true);
  log.WriteLog(Logger::kDetail, "{\"body\":2}");
  EXPECT_EQ(pane_.lines.back(), "2025-04-15 09:05:07    {\"body\":2}");
  EXPECT_EQ(FileLines("ErrorLog2025-04-15.TXT").size(), 3u);  // every level goes to the file
}

TEST_F(LogTest, ClosingMarkerEndsTheNextCallOnce) {
  Logger log(folder_, &pane_, [&] { return now_; });
  log.SetClosingMarker();
  log.WriteLog(Logger::kNormal, G("程序退出"));
  log.WriteLog(Logger::kNormal, "===CLOSE===");
  std::vector<std::string> expected{"2025-04-15 09:05:07    程序退出",
                                    "2025-04-15 09:05:07    结束-------------------",
                                    "2025-04-15 09:05:07    ===CLOSE==="};
  EXPECT_EQ(FileLines("ErrorLog2025-04-15.TXT"), expected);
  EXPECT_EQ(std::vector<std::string>(pane_.lines.begin() + 1, pane_.lines.end()), expected);
  EXPECT_FALSE(log.ClosingMarkerSet());
}

TEST_F(LogTest, DayChangeStartsTheNextFile) {
  Logger log(folder_, &pane_, [&] { return now_; });
  now_ = LocalTime(2025, 4, 15, 23, 59, 59);
  log.WriteLog(Logger::kNormal, "late");
  now_ = LocalTime(2025, 4, 16, 0, 0, 1);
  log.WriteLog(Logger::kNormal, "early");
  EXPECT_EQ(FileLines("ErrorLog2025-04-15.TXT"),
            (std::vector<std::string>{"2025-04-15 23:59:59    late"}));
  EXPECT_EQ(FileLines("ErrorLog2025-04-16.TXT"),
            (std::vector<std::string>{"2025-04-16 00:00:01    early"}));
}

TEST_F(LogTest, UncreatableFolderStillFillsThePane) {
  // The log folder would have to live inside a plain file.
  std::string blocker = std::filesystem::path(folder_).parent_path().string();
  std::filesystem::remove_all(blocker);
  ASSERT_TRUE(exchange::WriteLines(blocker, {"not a folder"}));
  Logger log(blocker + "/Log", &pane_, [&] { return now_; });
  log.WriteLog(Logger::kNormal, "still shown");
  EXPECT_EQ(pane_.lines.back(), "2025-04-15 09:05:07    still shown");
  EXPECT_FALSE(std::filesystem::exists(blocker + "/Log"));
  std::filesystem::remove(blocker);
}

TEST_F(LogTest, HeadlessMessagesGoToTheLogAndQuestionsAreAnsweredNo) {
  Logger log(folder_, &pane_, [&] { return now_; });
  HeadlessMessages messages(log);
  messages.ShowMsg(G("本地数据库连接失败! "), "S");
  messages.ShowMsg(G("保存成功"), "I");
  messages.ShowMsg(G("不显示"), "X");
  EXPECT_FALSE(messages.AskYesNo(G("确定要删除吗？"), 2));
  EXPECT_FALSE(messages.AskYesNo(G("不问"), 7));
  EXPECT_EQ(FileLines("ErrorLog2025-04-15.TXT"),
            (std::vector<std::string>{"2025-04-15 09:05:07    本地数据库连接失败! ",
                                      "2025-04-15 09:05:07    保存成功",
                                      "2025-04-15 09:05:07    确定要删除吗？"}));
}

}  // namespace
}  // namespace gateway
