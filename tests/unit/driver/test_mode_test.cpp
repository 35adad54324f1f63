// The radio test without a radio: how an answer is classified, how the statistics rows
// count and show their error rates, the numbering and content of the saved record, and
// the rules of the test page's controls.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>

#include "driver/admin/settings_file.h"
#include "driver/admin/test_page_rules.h"
#include "driver/admin/test_record.h"
#include "driver/admin/test_statistics.h"
#include "driver/radio/radio_test.h"
#include "driver/radio/read_thread.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace driver {
namespace {

struct ClassifyCase {
  const char* name;
  Bytes answer;
  AnswerClass expected;
};

// The frame sent to handheld 7 in every case. TestFrame(7, 41) builds a different frame, which
// counts as a damaged answer.
Bytes Sent() {
  return TestFrame(7, 42);
}
// The frame is taken by value, so each call changes a copy and Sent() stays untouched.
Bytes Changed(Bytes frame, size_t at, uint8_t value) {
  frame[at] = static_cast<char>(value);
  return frame;
}

TEST(ClassifyAnswerTest, EachKindOfAnswer) {
  // Changing byte 4 makes the control frame fail its complement check, as the case name says.
  Bytes garbled = ControlFrame(7, kCodeResend);
  garbled[4] = 0x7F;
  // Empty means missing. A short frame that is valid for handheld 7 counts as reported damaged,
  // whatever its code. A short frame that fails its check, or that comes from handheld 8, counts
  // as both damaged. Only the exact echo is correct. Any other longer answer, an 11-byte cut
  // included, counts as answer damaged.
  const ClassifyCase cases[] = {
      {"missing", "", AnswerClass::kMissing},
      {"reported damaged: the handheld's resend request", ControlFrame(7, kCodeResend),
       AnswerClass::kReportedDamaged},
      {"reported damaged: any short valid frame", ControlFrame(7, kCodePoll),
       AnswerClass::kReportedDamaged},
      {"both damaged: a short frame with a wrong complement", garbled, AnswerClass::kBothDamaged},
      {"both damaged: a short frame of another handheld", ControlFrame(8, kCodeResend),
       AnswerClass::kBothDamaged},
      {"correct: the exact echo", Sent(), AnswerClass::kCorrect},
      {"answer damaged: a payload byte changed", Changed(Sent(), 20, 0x33),
       AnswerClass::kAnswerDamaged},
      {"answer damaged: the echo of an earlier frame", TestFrame(7, 41),
       AnswerClass::kAnswerDamaged},
      {"answer damaged: cut off after 11 bytes", Sent().substr(0, 11), AnswerClass::kAnswerDamaged},
  };
  for (const ClassifyCase& c : cases)
    EXPECT_EQ(ClassifyAnswer(7, Sent(), c.answer), c.expected) << c.name;
}

// RateText cuts to two decimals rather than rounding and drops trailing zeros. So 1/7 (14.2857%)
// gives "14.28%" and 1/8 gives "12.5%". A total of 0 gives "0%" without dividing.
TEST(TestStatisticsTest, RatesInTheShortestDecimalForm) {
  const struct {
    int errors, total;
    const char* text;
  } cases[] = {{0, 3, "0%"},     {1, 8, "12.5%"}, {1, 3, "33.33%"},    {3, 3, "100%"},
               {1, 7, "14.28%"}, {1, 10, "10%"},  {1, 10000, "0.01%"}, {0, 0, "0%"}};
  for (const auto& c : cases)
    EXPECT_EQ(RateText(c.errors, c.total), c.text) << c.errors << "/" << c.total;
}

TEST(TestStatisticsTest, ThreePassesWithOneDamagedAnswer) {
  TestStatistics statistics;
  // Reset makes one row per number with all counters at zero. A fresh row shows "0", not "0%", in
  // its rate cells.
  statistics.Reset({"001", "002"});
  using Cells = TestStatistics::Cells;
  EXPECT_EQ(TestStatistics::CellsOf(statistics.rows()[0]),
            (Cells{"001", "0", "0", "0", "0", "0", "0", "0"}));
  statistics.Record("001", AnswerClass::kCorrect);
  statistics.Record("001", AnswerClass::kAnswerDamaged);
  statistics.Record("001", AnswerClass::kCorrect);
  statistics.Record("009", AnswerClass::kMissing);  // not in the grid: ignored
  // 001 sent three with no sent-side errors. Of the three answers, one was damaged, so 1/3 gives
  // 33.33%.
  EXPECT_EQ(TestStatistics::CellsOf(statistics.rows()[0]),
            (Cells{"001", "3", "0", "0%", "3", "1", "0", "33.33%"}));

  // Reported damaged counts on the sent side, both damaged on both, missing as a time-out.
  statistics.Record("002", AnswerClass::kReportedDamaged);
  statistics.Record("002", AnswerClass::kBothDamaged);
  statistics.Record("002", AnswerClass::kMissing);
  statistics.Record("002", AnswerClass::kCorrect);
  // 002: reported and both damaged make 2 sent-side errors of 4 (50%). Both damaged and the
  // time-out make 1 answer error and 1 time-out, and together they give 2 of 4 (50%) in the last
  // cell.
  EXPECT_EQ(TestStatistics::CellsOf(statistics.rows()[1]),
            (Cells{"002", "4", "2", "50%", "4", "1", "1", "50%"}));

  // Clear zeroes the counters but keeps the rows and their numbers.
  statistics.Clear();
  for (const auto& row : statistics.rows())
    EXPECT_EQ(TestStatistics::CellsOf(row), (Cells{row.number, "0", "0", "0", "0", "0", "0", "0"}));
}

// Each test gets a fresh folder and a one-row statistics with one correct pass and one damaged
// answer. All records are saved under a fixed local time, so the numbering has one day to work on.
class TestRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/record-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder_);
    statistics_.Reset({"001"});
    statistics_.Record("001", AnswerClass::kCorrect);
    statistics_.Record("001", AnswerClass::kAnswerDamaged);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // The record file name expected for a number string on the fixture's day.
  std::string Name(const std::string& number) const {
    return "测试记录2026-12-13第" + number + ".html";
  }
  // Puts a file in the record folder so the numbering has something to scan.
  void Touch(const std::string& name) {
    std::filesystem::create_directories(TestRecordFolder(folder_));
    std::ofstream(TestRecordFolder(folder_) + "/" + name) << "x";
  }

  std::string folder_;
  TestStatistics statistics_;
  const LocalTime today_{2026, 12, 13, 9, 30, 0, 0};
};

TEST_F(TestRecordTest, TwoSavesOnOneDayAreNumberedOneAndTwo) {
  // Saves are numbered by scanning the day's records, so the first is "01" and the second "02".
  // The number is zero-padded to two digits.
  const std::string first = SaveTestRecord(folder_, statistics_, today_);
  EXPECT_EQ(first, TestRecordFolder(folder_) + "/" + Name("01"));
  EXPECT_EQ(SaveTestRecord(folder_, statistics_, today_),
            TestRecordFolder(folder_) + "/" + Name("02"));
  // Another day starts again at 01.
  EXPECT_EQ(SaveTestRecord(folder_, statistics_, LocalTime{2026, 12, 14}),
            TestRecordFolder(folder_) + "/测试记录2026-12-14第01.html");

  std::string bytes;
  ASSERT_TRUE(exchange::ReadFile(first, bytes));
  // The page is written in GBK, so it is converted before being compared with UTF-8 literals.
  const std::string page = exchange::ToUtf8(bytes);  // the page is GBK
  const std::string first_line = page.substr(0, page.find("\r\n"));
  EXPECT_EQ(first_line,
            "<h3 align=\"center\"><font COLOR=\"#AOAO99\">测试记录</font></h3><h5 "
            "align=\"center\"><font COLOR=\"#AOAO99\">2026-12-13第01</font></h5>");
  EXPECT_NE(page.find("<th align=\"center\" colspan=\"3\">已发送</th>"), std::string::npos);
  // Row 001 shows 2 sent, and its rate is 1 damaged answer of 2, which is 50%.
  EXPECT_NE(page.find("<td align=\"center\">001</td><td align=\"center\">2</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td align=\"center\">50%</td></tr>"), std::string::npos);
}

TEST_F(TestRecordTest, NumberingGoesOnFromTheDaysLargestRecord) {
  // The next number is the day's largest number plus one: 09 and 03 give 10. The other day's
  // record, the non-numeric name and the folder named like a record are all ignored.
  Touch(Name("09"));
  Touch(Name("03"));
  Touch("测试记录2026-12-12第40.html");                                             // another day
  Touch("测试记录2026-12-13第xx.html");                                             // not a number
  std::filesystem::create_directory(TestRecordFolder(folder_) + "/" + Name("50"));  // a folder
  EXPECT_EQ(NextRecordNumber(TestRecordFolder(folder_), "2026-12-13"), 10);
  Touch("测试记录2026-12-13第11.HTML");  // the extension's letter case does not matter
  EXPECT_EQ(NextRecordNumber(TestRecordFolder(folder_), "2026-12-13"), 12);
  // Past 99 the numbers go on instead of 第100 being written over and over.
  Touch(Name("99"));
  // With 99 present the save is "100", three digits, and the next number is 101.
  EXPECT_EQ(SaveTestRecord(folder_, statistics_, today_),
            TestRecordFolder(folder_) + "/" + Name("100"));
  EXPECT_EQ(NextRecordNumber(TestRecordFolder(folder_), "2026-12-13"), 101);
}

TEST_F(TestRecordTest, AFolderThatCannotBeUsedIsNamedAndALinkIsNotFollowed) {
  const std::string elsewhere = folder_ + "-elsewhere";
  std::filesystem::create_directories(elsewhere);
  // A plain file or a symbolic link in the record folder's place makes SaveTestRecord throw a
  // runtime_error that names the folder. The link is refused even though its target is a real
  // folder, so nothing lands in elsewhere.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"a file in its place",
       [&] { std::ofstream(TestRecordFolder(folder_)) << "a file where the folder belongs"; },
       TestRecordFolder(folder_) + " is not a folder"},
      {"a link to a folder outside",
       [&] { std::filesystem::create_directory_symlink(elsewhere, TestRecordFolder(folder_)); },
       TestRecordFolder(folder_) + " is a symbolic link, not a folder"},
  };
  for (const auto& c : cases) {
    // Each case starts with the path gone. remove deletes a link itself, not the folder it points
    // to.
    std::filesystem::remove(TestRecordFolder(folder_));
    c.arrange();
    try {
      SaveTestRecord(folder_, statistics_, today_);
      ADD_FAILURE() << c.name << ": saved";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.name;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "a record was saved outside the folder";
  std::filesystem::remove_all(elsewhere);
}

TEST_F(TestRecordTest, ARecordThatCannotBeWrittenIsNamedWithTheReason) {
  // A full disk, as a file size limit of 100 bytes makes it for this process.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    SaveTestRecord(folder_, statistics_, today_);
  } catch (const std::runtime_error& error) {
    message = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  // The reason after the colon is the system's error text for EFBIG.
  EXPECT_EQ(message,
            "Cannot write " + TestRecordFolder(folder_) + "/" + Name("01") + ": File too large");
  // A record that fails to write is removed, not left cut short.
  EXPECT_FALSE(std::filesystem::exists(TestRecordFolder(folder_) + "/" + Name("01")))
      << "a cut record is not left behind";
}

// The rules run against real station threads that are never started (their one station's
// port maps to no device): the mode is what the window reads and sets.
class TestPageRulesTest : public ::testing::Test {
 protected:
  // Each test starts and ends with no settings file.
  void SetUp() override { std::filesystem::remove(path_); }
  void TearDown() override { std::filesystem::remove(path_); }

  const std::string path_ = ::testing::TempDir() + "/rules-" + std::to_string(::getpid()) + ".dat";
  RadioHooks hooks_;
  static std::vector<TMComDcj> OneStation() {
    std::vector<TMComDcj> ports(1);
    ports[0].PortName = "COM1";
    return ports;
  }
  // Each member is built from ones declared above it, and members are initialized in declaration
  // order, so moving a declaration above what it uses would hand it an unconstructed object.
  PortLayer layer_{[](const std::string&) { return std::string(); }, hooks_};
  TReadThread thread_{OneStation(), layer_, hooks_};
  SharedStatistics sink_;
  RadioTest test_{layer_, sink_};
  SettingsFile settings_{path_};
  // 60 is the starting wait time, the value the wait-field cases expect before any change.
  TestPageRules rules_{thread_, test_, layer_, settings_, 60};
};

TEST_F(TestPageRulesTest, StartingAndStoppingATest) {
  using Result = TestPageRules::ToggleOutcome::Result;
  // A start during a download is refused with a message, and the mode stays as it was.
  thread_.SetMode(TReadThread::kDownloading);
  auto outcome = rules_.StartOrStop("COM1", {"001"}, "60");
  EXPECT_EQ(outcome.result, Result::kRefused);
  EXPECT_EQ(outcome.message.text, "请先停止下载");
  EXPECT_EQ(outcome.message.caption, "系统提示!");
  EXPECT_EQ(thread_.mode(), TReadThread::kDownloading);

  thread_.SetMode(TReadThread::kPolling);
  // An empty handheld selection is also refused.
  outcome = rules_.StartOrStop("COM1", {}, "60");
  EXPECT_EQ(outcome.result, Result::kRefused);
  EXPECT_EQ(outcome.message.text, "请选中要测试的点菜机!");
  EXPECT_EQ(thread_.mode(), TReadThread::kPolling);

  // Started while the monitor pauses polling: the pause ends, or the test would never run.
  thread_.SetPaused(true);
  outcome = rules_.StartOrStop("COM1", {"001", "002"}, "60");
  EXPECT_EQ(outcome.result, Result::kStarted);
  EXPECT_TRUE(outcome.message.text.empty());
  EXPECT_EQ(thread_.mode(), TReadThread::kTesting);
  // ModeOf matches the port name whatever its letter case.
  EXPECT_EQ(thread_.ModeOf("com1"), TReadThread::kTesting);
  EXPECT_EQ(thread_.ModeOf("COM2"), TReadThread::kPolling) << "only the chosen station tests";
  EXPECT_FALSE(thread_.paused());

  // Counters stay while the test runs, unless polling is paused.
  TestStatistics statistics;
  statistics.Reset({"001"});
  statistics.Record("001", AnswerClass::kMissing);
  TestPageRules::Message message;
  // With the first argument false, clearing during a test is refused, a message is filled in, and
  // the counters stay. With true the counters are cleared.
  EXPECT_FALSE(rules_.ClearCounters(false, statistics, &message));
  EXPECT_EQ(message.text, "请先停止测试");
  EXPECT_EQ(message.caption, "提示");
  EXPECT_EQ(statistics.rows()[0].timeouts, 1);
  EXPECT_TRUE(rules_.ClearCounters(true, statistics, &message));
  EXPECT_EQ(statistics.rows()[0].timeouts, 0);

  // The second press stops it, with the wait field's rule applied on the way.
  outcome = rules_.StartOrStop("COM1", {"001"}, "80");
  EXPECT_EQ(outcome.result, Result::kStopped);
  EXPECT_EQ(outcome.wait.result, TestPageRules::WaitOutcome::kApplied);
  EXPECT_EQ(thread_.mode(), TReadThread::kPolling);
  statistics.Record("001", AnswerClass::kMissing);
  // Once stopped, counters clear without a message, and a null message pointer is accepted.
  EXPECT_TRUE(rules_.ClearCounters(false, statistics, nullptr));
  EXPECT_EQ(statistics.rows()[0].timeouts, 0);
}

TEST_F(TestPageRulesTest, TheWaitFieldTakes30MillisecondsOrMore) {
  using Result = TestPageRules::WaitOutcome::Result;
  // An empty field asks for refocus. The current value is left unchanged. Below 30 and above 65535
  // are refused with their own messages, and a refusal keeps the earlier value. A number too large
  // to read gets the below-30 message.
  const struct {
    const char* text;
    Result result;
    const char* message;
    int wait_after;
  } cases[] = {
      {"", Result::kRefocus, "", 60},
      {"60", Result::kUnchanged, "", 60},
      {"29", Result::kRefused, "等待时间必须大于30毫秒", 60},
      {"0", Result::kRefused, "等待时间必须大于30毫秒", 60},
      {"30", Result::kApplied, "", 30},
      {"120", Result::kApplied, "", 120},
      {"65536", Result::kRefused, "等待时间不能大于65535毫秒", 120},
      {"99999999999", Result::kRefused, "等待时间必须大于30毫秒", 120},
  };
  for (const auto& c : cases) {
    auto outcome = rules_.LeaveWaitField(c.text);
    EXPECT_EQ(outcome.result, c.result) << c.text;
    EXPECT_EQ(outcome.message.text, c.message) << c.text;
    EXPECT_EQ(rules_.wait_time_ms(), c.wait_after) << c.text;
    // An applied value reaches both the rules and the port layer.
    EXPECT_EQ(layer_.wait_time(), c.wait_after) << c.text;
  }
  EXPECT_EQ(rules_.LeaveWaitField("29").message.caption, "提示!");
  // The applied value is in the settings file, where the next start reads it.
  EXPECT_EQ(ReadSettings(settings_).wait_time_ms, 120);

  // During a download the other stations poll with the new allowance; the download keeps
  // its own.
  thread_.SetMode(TReadThread::kDownloading, "COM1");
  // COM1 downloads with a selected wait of 300. Applying 90 changes the general wait time only.
  layer_.set_selected_wait_time(300);
  EXPECT_EQ(rules_.LeaveWaitField("90").result, Result::kApplied);
  EXPECT_EQ(layer_.wait_time(), 90);
  EXPECT_EQ(layer_.selected_wait_time(), 300);
  EXPECT_EQ(rules_.wait_time_ms(), 90);
}

}  // namespace
}  // namespace driver
