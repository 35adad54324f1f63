// The log folder over a simulated year: pruning by age at start-up and at a day change,
// the size cap (oldest first, today's file never, compressed days by their compressed
// size), names that are not the system's, and folders that are links.
#include "gateway/core/log_retention.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "gateway/core/log.h"
#include "support/recording_pane.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using testing_support::RecordingPane;

system_clock::time_point LocalNoon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

system_clock::time_point DaysBefore(system_clock::time_point when, int days) {
  return when - std::chrono::hours(24) * days;
}

void WriteBytes(const fs::path& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
}

// Bytes that gzip cannot shrink, so that a compressed day weighs what its raw file did.
void WriteNoise(const fs::path& path, size_t bytes) {
  static std::mt19937 random(7);
  std::string noise(bytes, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << noise;
}

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

class LogRetentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("retention-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    log_ = root_ / "Log";
    records_ = root_ / "测试数据";
    fs::remove_all(root_);
    fs::create_directories(log_);
    fs::create_directories(records_);
    now_ = LocalNoon(2025, 4, 15);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A daily log for each of the `days` days up to today, `bytes` each.
  void WriteYear(int days, size_t bytes, void (*write)(const fs::path&, size_t) = WriteBytes) {
    for (int age = 0; age < days; ++age) write(log_ / Log(age), bytes);
  }
  std::string Log(int age) const { return "ErrorLog" + DateText(DaysBefore(now_, age)) + ".TXT"; }
  // The name a day's log has after the housekeeping: days before today are compressed.
  std::string Kept(int age) const { return age == 0 ? Log(0) : Log(age) + ".gz"; }
  std::string Record(int age, const char* number) const {
    return "测试记录" + DateText(DaysBefore(now_, age)) + "第" + number + ".html";
  }
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  Logger MakeLogger(RecordingPane* pane) {
    return Logger(log_.string() + "/", pane, [this] { return now_; });
  }

  fs::path root_;
  fs::path log_;
  fs::path records_;
  system_clock::time_point now_;
};

TEST_F(LogRetentionTest, StartUpKeepsTheLastDaysOfAYearAndNoFileOfAnotherName) {
  WriteYear(365, 4000);
  for (int age : {0, 10, 89, 90, 200}) {
    WriteBytes(records_ / Record(age, "01"), 500);
    WriteBytes(records_ / Record(age, "02"), 500);
  }
  // Names that are not the system's, a link out of the folder and a folder of a log's name.
  const fs::path outside = root_ / "outside.TXT";
  WriteBytes(outside, 10);
  const std::vector<std::string> strangers = {"ErrorLog2024-01-01.txt",
                                              "ErrorLog2024-01-01.TXT.bak",
                                              "ErrorLog2024-13-01.TXT",
                                              "ErrorLog24-01-01.TXT",
                                              "notes.TXT",
                                              "ErrorLog2024-01-0x.TXT"};
  for (const auto& name : strangers) WriteBytes(log_ / name, 10);
  fs::create_symlink(outside, log_ / "ErrorLog2024-02-02.TXT");
  fs::create_directory(log_ / "ErrorLog2024-03-03.TXT");
  WriteBytes(log_ / (Log(200) + ".gz"), 10);  // a compressed day ages as its raw file
  WriteBytes(records_ / "测试记录2024-01-01第01.htm", 10);
  WriteBytes(records_ / "测试记录2024-01-01第.html", 10);
  WriteBytes(records_ / "测试记录2024-01-01第01.HTML.bak", 10);
  WriteBytes(records_ / "测试记录2024-01-01第01.HTML", 10);

  RecordingPane pane;
  Logger log = MakeLogger(&pane);
  log.SetRetention({90, 0}, records_.string());
  log.WaitForHousekeeping();

  std::set<std::string> expected(strangers.begin(), strangers.end());
  expected.insert({"ErrorLog2024-02-02.TXT", "ErrorLog2024-03-03.TXT"});
  for (int age = 0; age < 90; ++age) expected.insert(Kept(age));
  EXPECT_EQ(Names(log_), expected);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(
      Names(records_),
      (std::set<std::string>{Record(0, "01"), Record(0, "02"), Record(10, "01"), Record(10, "02"),
                             Record(89, "01"), Record(89, "02"), "测试记录2024-01-01第01.htm",
                             "测试记录2024-01-01第.html", "测试记录2024-01-01第01.HTML.bak"}));
}

TEST_F(LogRetentionTest, ZeroDaysKeepsEveryDayAndNegativeSettingsTakeTheDefaults) {
  WriteYear(365, 100);
  Logger log = MakeLogger(nullptr);
  log.SetRetention(RetentionFromSettings(0, 0), records_.string());
  log.WaitForHousekeeping();
  EXPECT_EQ(Names(log_).size(), 365u);

  LogRetention fallback = RetentionFromSettings(-1, -5);
  EXPECT_EQ(fallback.keep_days, LogRetention::kDefaultKeepDays);
  EXPECT_EQ(fallback.max_mb, LogRetention::kDefaultMaxMb);
}

TEST_F(LogRetentionTest, TheCapRemovesTheOldestFirstAndNeverToday) {
  WriteYear(365, 8 * 1024, WriteNoise);  // 2.9 MB against a cap of 1 MB, compressed or not
  WriteBytes(records_ / Record(364, "01"), 8 * 1024);
  Logger log = MakeLogger(nullptr);
  log.SetRetention({0, 1}, records_.string());
  log.WaitForHousekeeping();

  // The cap, and the line written after the pass that tells of it.
  EXPECT_LE(FolderBytes(log_) + FolderBytes(records_), 1024u * 1024u + 256u);
  EXPECT_TRUE(Names(records_).empty());
  // What is left is the newest days, without a gap.
  const auto names = Names(log_);
  ASSERT_FALSE(names.empty());
  for (size_t age = 0; age < names.size(); ++age) EXPECT_TRUE(names.count(Kept(age))) << age;
  EXPECT_GE(names.size(), 120u);  // 1 MB holds 127 of these files
}

TEST_F(LogRetentionTest, TodayAloneAboveTheCapIsKeptSaidOnceAndWrittenOn) {
  WriteYear(3, 100);
  WriteBytes(log_ / Log(0), 2 * 1024 * 1024);
  RecordingPane pane;
  Logger log = MakeLogger(&pane);
  log.SetRetention({0, 1}, records_.string());
  log.WaitForHousekeeping();
  for (int i = 0; i < 3; ++i) log.WriteLog(Logger::kNormal, "line");
  log.WaitForHousekeeping();

  EXPECT_EQ(Names(log_), std::set<std::string>{Log(0)});
  EXPECT_GT(fs::file_size(log_ / Log(0)), 2u * 1024 * 1024);
  int warnings = 0;
  for (const auto& line : pane.lines)
    if (line.find("今日日志已超过日志上限LogMaxMB=1MB") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(pane.lines.back(), "line");
}

TEST_F(LogRetentionTest, TheFirstLineOfANewDayPrunes) {
  WriteYear(90, 100);
  WriteBytes(records_ / Record(89, "01"), 100);
  Logger log = MakeLogger(nullptr);
  log.SetRetention({90, 0}, records_.string());
  log.WaitForHousekeeping();
  log.WriteLog(Logger::kNormal, "evening");
  ASSERT_TRUE(fs::exists(log_ / Kept(89)));

  const std::string oldest = Kept(89);
  const std::string yesterday = Log(0);
  now_ += std::chrono::hours(24);
  log.WriteLog(Logger::kNormal, "morning");
  log.WaitForHousekeeping();
  EXPECT_FALSE(fs::exists(log_ / oldest));
  EXPECT_TRUE(Names(records_).empty());
  EXPECT_EQ(Names(log_).size(), 90u);  // 89 kept days and the new one
  EXPECT_TRUE(fs::exists(log_ / Log(0)));
  EXPECT_TRUE(fs::exists(log_ / (yesterday + ".gz")));  // the day that ended is compressed
  EXPECT_FALSE(fs::exists(log_ / yesterday));
}

TEST_F(LogRetentionTest, AnExtremeDayMeetsTheCapWhileItIsWritten) {
  WriteYear(120, 8 * 1024, WriteNoise);  // 960 KB before the day starts, under a cap of 1 MB
  Logger log = MakeLogger(nullptr);
  log.SetRetention({0, 1}, records_.string());
  log.WaitForHousekeeping();
  ASSERT_EQ(Names(log_).size(), 120u);

  const std::string text(1000, 'y');
  for (int i = 0; i < 600; ++i) log.WriteLog(Logger::kNormal, text);  // 600 KB more today
  log.WaitForHousekeeping();
  // A pass runs after each sixteenth of the cap written.
  EXPECT_LE(FolderBytes(log_), 1024u * 1024u + 1024u * 1024u / 16u + 2048u);
  EXPECT_TRUE(fs::exists(log_ / Log(0)));
  EXPECT_FALSE(fs::exists(log_ / Kept(119)));
}

// Compression comes before the cap: a month of busy days that passes the cap raw fits
// once gzipped, and is kept whole; the cap counts each .gz by its size.
TEST_F(LogRetentionTest, TheCapCountsCompressedDaysByTheirSize) {
  for (int age = 0; age < 30; ++age) {
    std::string day;
    for (int line = 0; day.size() < 80 * 1024; ++line)
      day += DateText(DaysBefore(now_, age)) + " 12:00:00    T1-BEGIN--- " + std::to_string(line) +
             "\r\n";
    std::ofstream(log_ / Log(age), std::ios::binary) << day;
  }
  ASSERT_GT(FolderBytes(log_), 2u * 1024 * 1024);  // 2.4 MB raw against a cap of 1 MB
  Logger log = MakeLogger(nullptr);
  log.SetRetention({0, 1}, records_.string());
  log.WaitForHousekeeping();

  std::set<std::string> expected;
  for (int age = 0; age < 30; ++age) expected.insert(Kept(age));
  EXPECT_EQ(Names(log_), expected);
  const PruneOutcome outcome = PruneLogs(log_.string(), "", DateText(now_), {0, 1});
  EXPECT_EQ(outcome.removed, 0);
  EXPECT_EQ(outcome.bytes_left, FolderBytes(log_));
  EXPECT_LT(outcome.bytes_left, 512u * 1024);
}

// A Log/ or 测试数据/ that is a symbolic link is neither pruned nor compressed nor written
// through, however its path is spelled: "Log/" with its slash would make open() follow it.
TEST_F(LogRetentionTest, AFolderThatIsALinkIsLeftAlone) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  WriteBytes(elsewhere / Log(200), 100);
  WriteBytes(elsewhere / Log(1), 100);
  WriteBytes(elsewhere / (Log(300) + ".gz"), 100);
  WriteBytes(elsewhere / Record(200, "01"), 100);
  const std::set<std::string> there = Names(elsewhere);
  fs::remove_all(records_);
  fs::create_directory_symlink(elsewhere, records_);
  fs::remove_all(log_);
  fs::create_directory_symlink(elsewhere, log_);

  for (const char* tail : {"", "/", "//"}) {
    PruneOutcome outcome =
        PruneLogs(log_.string() + tail, records_.string() + tail, DateText(now_), {90, 1});
    EXPECT_EQ(outcome.removed, 0) << tail;
  }
  RecordingPane pane;
  {
    Logger log = MakeLogger(&pane);  // "…/Log/"
    log.SetRetention({90, 1}, records_.string() + "/");
    log.WaitForHousekeeping();
    log.WriteLog(Logger::kNormal, "not through the link");
  }
  EXPECT_EQ(Names(elsewhere), there);
  EXPECT_EQ(pane.lines.back(), "not through the link");
}

}  // namespace
}  // namespace gateway
