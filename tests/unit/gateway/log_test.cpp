/*
 * Tests the Logger, which writes each line with its stamp to the pane and to a daily GBK file.
 * Each logger gets a clock that reads the fixture's `now_` by reference, so a test moves time by
 * assigning to `now_` between calls. Failures are driven in two ways: through FailingWrites, which
 * limits the bytes a write may take, and through a real 64 KB tmpfs. Either way the file must keep
 * only whole lines, the operator must be warned once for each failure, and the first line that
 * lands again is preceded by a count of what was lost.
 */
#include "gateway/core/log.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/operator_messages.h"
#include "support/failing_writes.h"
#include "support/recording_pane.h"

namespace gateway {
namespace {

using testing_support::FailingWrites;
using testing_support::RecordingPane;

using exchange::G;
using std::chrono::system_clock;

// Builds a time from local calendar fields; tm_isdst = -1 lets mktime work out daylight saving
// itself, so the stamps come out exactly as written in any season.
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
    root_ = ::testing::TempDir() + "/log-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = root_ + "/Log";
    std::filesystem::remove_all(root_);
    // Only the root is created; the Log folder under it is left for the logger to make.
    std::filesystem::create_directories(root_);
    now_ = LocalTime(2025, 4, 15, 9, 5, 7);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Raw bytes, GBK and CR LF intact, for byte-exact checks; FileLines below converts to UTF-8 so
  // lines compare with the literals in this file.
  std::string FileBytes(const std::string& name) {
    std::string raw;
    exchange::ReadFile(folder_ + "/" + name, raw);
    return raw;
  }
  // The pane's lines that contain `text`, with their levels.
  std::vector<std::pair<std::string, int>> PaneLinesWith(const std::string& text) {
    std::vector<std::pair<std::string, int>> found;
    for (size_t i = 0; i < pane_.lines.size(); ++i)
      if (pane_.lines[i].find(text) != std::string::npos)
        found.emplace_back(pane_.lines[i], pane_.levels[i]);
    return found;
  }

  std::vector<std::string> FileLines(const std::string& name) {
    exchange::Lines lines;
    exchange::ReadLines(folder_ + "/" + name, lines);
    std::vector<std::string> utf8;
    for (auto& line : lines) utf8.push_back(exchange::ToUtf8(line));
    return utf8;
  }

  std::string root_;
  std::string folder_;
  system_clock::time_point now_;
  // With the stamp kept, each pane line starts with the 23 characters "2025-04-15 09:05:07" plus
  // four spaces, as the file's lines do.
  RecordingPane pane_{/*keep_stamp=*/true};
};

TEST_F(LogTest, FirstCallOpensThePaneAndWritesTheDailyFile) {
  Logger log(folder_, &pane_, [&] { return now_; });
  log.WriteLog(Logger::kNormal, G("程序退出"));
  // The first call puts an opening line on the pane before its own line; that opening line never
  // reaches the file.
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
  // Two pane lines, the opening line and "a": the detail line went only to the file.
  EXPECT_EQ(pane_.lines.size(), 2u);
  log.SetShowAllLogs(true);
  log.WriteLog(Logger::kDetail, "{\"body\":2}");
  EXPECT_EQ(pane_.lines.back(), "2025-04-15 09:05:07    {\"body\":2}");
  EXPECT_EQ(FileLines("ErrorLog2025-04-15.TXT").size(), 3u);  // every level goes to the file
}

TEST_F(LogTest, ClosingMarkerEndsTheNextCallOnce) {
  Logger log(folder_, &pane_, [&] { return now_; });
  // The marker makes the next call write the end line after its own line and then clears, so
  // "===CLOSE===" is written plainly after it.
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
  // The clock moves before each call, and each line goes to the file of its own stamp's date.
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

// A disk that runs full in the middle of a line and of a block: the file keeps whole lines
// only, the operator reads one warning with the reason, and the first line written again
// is preceded by one that tells what the file misses since when.
TEST_F(LogTest, AFullDiskLosesWholeLinesWarnsOnceAndTellsWhatWasLost) {
  FailingWrites writes;
  Logger log(
      folder_, &pane_, [&] { return now_; }, &writes);
  log.WriteLog(Logger::kNormal, "before");
  // 23 stamp bytes, "before" and CR LF: the baseline that the failing writes below must leave
  // untouched.
  const std::string kept = "2025-04-15 09:05:07    before\r\n";
  ASSERT_EQ(FileBytes("ErrorLog2025-04-15.TXT"), kept);

  now_ += std::chrono::seconds(1);
  // "torn" needs 23 + 4 + 2 = 29 bytes; 10 would fit only part of it, and the file must show none
  // of it.
  writes.room = 10;  // the next line starts to fit
  log.WriteLog(Logger::kNormal, "torn");
  EXPECT_EQ(FileBytes("ErrorLog2025-04-15.TXT"), kept);
  // b1 and b2 need 27 bytes each, 54 in all against 40; the block's lines are held back and
  // written together, so neither lands.
  writes.room = 40;  // the block's first line would fit, its second not
  {
    LogBlock block(log);
    log.WriteLog(Logger::kNormal, "b1");
    log.WriteLog(Logger::kDetail, "b2");
  }
  EXPECT_EQ(FileBytes("ErrorLog2025-04-15.TXT"), kept);
  log.WriteLog(Logger::kNormal, "lost");
  // 4 lines of 23 + 4 (or 2) + 2 bytes went nowhere.
  const size_t lost = (23 + 4 + 2) * 2 + (23 + 2 + 2) * 2;

  const auto warnings = PaneLinesWith("警告：日志写入失败");
  ASSERT_EQ(warnings.size(), 1u);
  // The warning names the file's path together with the system's error text.
  EXPECT_NE(warnings[0].first.find(folder_ + "/ErrorLog2025-04-15.TXT: No space left on device"),
            std::string::npos)
      << warnings[0].first;
  EXPECT_EQ(warnings[0].second, Logger::kWarning);
  // The pane keeps every line (b2 is a detail line, file only).
  EXPECT_EQ(PaneLinesWith("torn").size(), 1u);
  EXPECT_EQ(PaneLinesWith("b1").size(), 1u);
  EXPECT_EQ(PaneLinesWith("lost").size(), 1u);

  writes.room = FailingWrites::kUnlimited;
  // This moves the clock to 09:05:48. The resume line carries that stamp, and the "since" time
  // 09:05:08 is the stamp of torn, the first lost line.
  now_ += std::chrono::seconds(40);
  log.WriteLog(Logger::kNormal, "after");
  const std::string resumed = "2025-04-15 09:05:48    日志恢复写入：自2025-04-15 09:05:08起4行（" +
                              std::to_string(lost) + "字节）未能写入日志文件";
  EXPECT_EQ(FileLines("ErrorLog2025-04-15.TXT"),
            (std::vector<std::string>{"2025-04-15 09:05:07    before", resumed,
                                      "2025-04-15 09:05:48    after"}));
  ASSERT_EQ(PaneLinesWith("日志恢复写入").size(), 1u);
  EXPECT_EQ(PaneLinesWith("日志恢复写入")[0], std::make_pair(resumed, Logger::kWarning));
  EXPECT_EQ(pane_.lines.back(), "2025-04-15 09:05:48    after");

  // A second failure is a new episode: warned once again.
  writes.room = 0;
  log.WriteLog(Logger::kNormal, "again");
  EXPECT_EQ(PaneLinesWith("警告：日志写入失败").size(), 2u);
}

// A log folder that is a link (a trailing '/' on the logger's folder must not make it one
// that is followed) or another user's: nothing is written there, the operator reads why
// once, and the pane keeps every line.
TEST_F(LogTest, ALogFolderThatIsALinkOrAnotherUsersIsNotWritten) {
  const std::filesystem::path elsewhere = root_ + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  // folder_ is now a link to elsewhere; the trailing "/" passed below would make a plain open
  // follow it.
  std::filesystem::create_directory_symlink(elsewhere, folder_);
  {
    Logger log(folder_ + "/", &pane_, [&] { return now_; });
    log.WriteLog(Logger::kNormal, "one");
    log.WriteLog(Logger::kNormal, "two");
  }
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  auto warnings = PaneLinesWith("警告：日志写入失败");
  ASSERT_EQ(warnings.size(), 1u);
  // Two lines were written but only one warning appears, and it gives the reason.
  EXPECT_NE(warnings[0].first.find("is a symbolic link"), std::string::npos) << warnings[0].first;
  EXPECT_EQ(pane_.lines.back(), "2025-04-15 09:05:07    two");

  // The skip comes after the link half, so those checks still count when the test does not run as
  // root.
  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
  std::filesystem::remove(folder_);
  std::filesystem::create_directory(folder_);
  // The folder now belongs to a uid other than the test's own root, so the logger must refuse to
  // write into it.
  ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
  {
    Logger log(folder_, &pane_, [&] { return now_; });
    log.WriteLog(Logger::kNormal, "three");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
  warnings = PaneLinesWith("belongs to another user");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(pane_.lines.back(), "2025-04-15 09:05:07    three");
}

// The same on a real file system that runs full: a small tmpfs mounted for the test.
class LogOnAFullDiskTest : public LogTest {
 protected:
  // The base SetUp runs first and then folder_ is moved into the mount, so FileBytes and FileLines
  // read from the small file system. A refused mount skips the test instead of failing it.
  void SetUp() override {
    LogTest::SetUp();
    mount_ = root_ + "/small";
    std::filesystem::create_directories(mount_);
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      GTEST_SKIP() << "mounting a 64 KB tmpfs was refused (" << std::strerror(errno)
                   << "); it needs root or CAP_SYS_ADMIN";
    mounted_ = true;
    folder_ = mount_ + "/Log";
  }
  void TearDown() override {
    // Unmount only what was mounted; a lazy detach succeeds even if something still holds the
    // mount.
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    LogTest::TearDown();
  }
  std::string mount_;
  bool mounted_ = false;
};

TEST_F(LogOnAFullDiskTest, KeepsWholeLinesAndTellsWhatTheFullDiskCost) {
  // Most of the space goes to a file that is removed later, to make room again.
  {
    // The filler takes 40 of the 64 KB, so the log runs full after a few dozen of its 1000-byte
    // lines at most.
    std::ofstream filler(mount_ + "/filler", std::ios::binary);
    filler << std::string(40 * 1024, 'f');
  }
  Logger log(folder_, &pane_, [&] { return now_; });
  // 23 stamp bytes + 975 + CR LF = 1000 bytes per line, so the file's size counts its lines.
  const std::string text(975, 'x');  // lines of 1000 bytes with their stamp and CR LF
  int written = 0;
  for (; written < 100 && PaneLinesWith("警告：日志写入失败").empty(); ++written)
    log.WriteLog(Logger::kNormal, text);
  ASSERT_LT(written, 100) << "the file system never ran full";
  // These three lines are lost after the warning and must not bring a second one.
  const int lost_before = 3;
  for (int i = 0; i < lost_before; ++i) log.WriteLog(Logger::kNormal, text);

  const auto warnings = PaneLinesWith("警告：日志写入失败");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].first.find("No space left on device"), std::string::npos);
  const std::string content = FileBytes("ErrorLog2025-04-15.TXT");
  EXPECT_EQ(content.size() % 1000, 0u) << "a torn line at the end";
  EXPECT_EQ(content.size() / 1000, static_cast<size_t>(written - 1));

  std::filesystem::remove(mount_ + "/filler");
  log.WriteLog(Logger::kNormal, "room again");
  const auto lines = FileLines("ErrorLog2025-04-15.TXT");
  // The kept lines plus the resume line and "room again".
  ASSERT_EQ(lines.size(), static_cast<size_t>(written - 1 + 2));
  // now_ never moves in this test, so every stamp is 09:05:07. The count is the failing line plus
  // the three after it, 4 lines and 4000 bytes.
  EXPECT_EQ(lines[lines.size() - 2],
            "2025-04-15 09:05:07    日志恢复写入：自2025-04-15 09:05:07起" +
                std::to_string(1 + lost_before) + "行（" +
                std::to_string((1 + lost_before) * 1000) + "字节）未能写入日志文件");
  EXPECT_EQ(lines.back(), "2025-04-15 09:05:07    room again");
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
