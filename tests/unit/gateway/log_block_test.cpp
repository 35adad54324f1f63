// A request's log lines stay one block in the file and on the pane while other threads log
// at the same time.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

#include "exchange/text_lines.h"
#include "gateway/core/log.h"
#include "support/recording_pane.h"

namespace gateway {
namespace {

class LogBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/log-block-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::vector<std::string> FileTexts(const Logger& log) {
    exchange::Lines lines;
    exchange::ReadLines(log.FileFor(std::chrono::system_clock::now()), lines);
    for (auto& line : lines) line = line.substr(23);  // the stamp
    return lines;
  }

  std::string folder_;
  testing_support::RecordingPane pane_;
};

// Every thread writes the first line of its block, then all wait for each other, then each
// writes the rest: unbuffered, the first lines would stand together at the top.
TEST_F(LogBlockTest, BlocksOfThreadsThatLogTogetherStayWhole) {
  Logger log(folder_, &pane_);
  constexpr int kThreads = 6;
  constexpr int kLines = 20;
  std::barrier all_begun(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      LogBlock block(log);
      log.WriteLog(Logger::kNormal, "T" + std::to_string(t) + "-0");
      all_begun.arrive_and_wait();
      for (int i = 1; i < kLines; ++i)
        log.WriteLog(Logger::kNormal, "T" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();

  std::vector<std::string> file = FileTexts(log);
  ASSERT_EQ(file.size(), size_t{kThreads * kLines});
  for (size_t start = 0; start < file.size(); start += kLines) {
    const std::string prefix = file[start].substr(0, file[start].find('-') + 1);
    for (int i = 0; i < kLines; ++i)
      EXPECT_EQ(file[start + i], prefix + std::to_string(i)) << "line " << start + i;
  }
  // The pane shows the same order after its opening line.
  ASSERT_EQ(pane_.lines.size(), file.size() + 1);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), pane_.lines.begin() + 1));
}

TEST_F(LogBlockTest, LinesWaitForTheOutermostBlockOfTheirLog) {
  Logger log(folder_, &pane_);
  Logger other("", nullptr);
  {
    LogBlock outer(log);
    log.WriteLog(Logger::kNormal, "a");
    {
      LogBlock inner(log);
      LogBlock foreign(other);  // a block of another log keeps only that log's lines
      log.WriteLog(Logger::kNormal, "b");
    }
    EXPECT_TRUE(pane_.lines.empty());
    // Another thread's line is written at once.
    std::thread([&] { log.WriteLog(Logger::kNormal, "elsewhere"); }).join();
    log.WriteLog(Logger::kNormal, "c");
  }
  log.WriteLog(Logger::kNormal, "after");
  EXPECT_EQ(FileTexts(log), (std::vector<std::string>{"elsewhere", "a", "b", "c", "after"}));
}

}  // namespace
}  // namespace gateway
