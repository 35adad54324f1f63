// The settings file's negated bytes, its key lookup and writes, the port mapping, and the
// error log's size cap and exception lines.
#include "driver/admin/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "driver/admin/error_log.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace driver {
namespace {

using exchange::G;

// Each test gets its own folder, which is removed afterwards. Store and Plain both use
// NegateBytes, which undoes itself when applied twice, so the tests read and write the file as the
// driver stores it.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once from sharing a folder.
    folder_ = ::testing::TempDir() + "/settings-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Stores plain text the way the driver stores it.
  void Store(const std::string& plain) {
    std::string stored = NegateBytes(plain);
    FILE* file = std::fopen(Path().c_str(), "wb");
    std::fwrite(stored.data(), 1, stored.size(), file);
    std::fclose(file);
  }
  std::string Plain() {
    std::string stored;
    exchange::ReadFile(Path(), stored);
    return NegateBytes(stored);
  }
  std::string Path() { return folder_ + "/Orvex.dat"; }
  std::string folder_;
};

TEST_F(SettingsFileTest, EveryByteIsStoredNegated) {
  // Each byte is negated modulo 256: '[' (0x5B) becomes 0xA5, 0x01 becomes 0xFF, 0xFF becomes
  // 0x01, and zero stays zero.
  EXPECT_EQ(NegateBytes("[\x01\xFF"), "\xA5\xFF\x01");
  EXPECT_EQ(NegateBytes(std::string(1, '\0')), std::string(1, '\0'));
  SettingsFile file(Path());
  // WriteSetting creates the missing file and stores the line as "[key] ==value\r\n".
  ASSERT_TRUE(file.WriteSetting(WaitTimeKey(), "120"));
  std::string stored;
  ASSERT_TRUE(exchange::ReadFile(Path(), stored));
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0xA5);
  EXPECT_EQ(Plain(), "[" + WaitTimeKey() + "] ==120\r\n");
}

TEST_F(SettingsFileTest, ReadsKeysAndKeepsDefaultsForMissingOrBadValues) {
  SettingsFile file(Path());
  // With no file at all, every field keeps its default.
  TDcj_Szxx defaults = ReadSettings(file);  // no file at all
  EXPECT_EQ(defaults.wait_time_ms, 60);
  EXPECT_EQ(defaults.port_name, "Com1");
  EXPECT_EQ(defaults.silence_timeout_ms, 6000000);
  EXPECT_EQ(defaults.foreman_number, "201");

  // The port name is kept as written. The no-answer timeout is multiplied, so 2 becomes 120000.
  // The test expects "-1" to set bill and "1" to leave return_slip false, and an empty value keeps
  // the default foreman number.
  Store(
      G("[点菜机无应答间隔时间] ==120\r\n[通讯端口] ==COM3\r\n[点菜机无应答超时时间] ==2\r\n"
        "[结帐单] ==-1\r\n[退菜单] ==1\r\n[领班机号] ==\r\n[COM2] "
        "==/dev/serial/by-id/usb-station-2\r\n"));
  TDcj_Szxx settings = ReadSettings(file);
  EXPECT_EQ(settings.wait_time_ms, 120);
  EXPECT_EQ(settings.port_name, "COM3");
  EXPECT_EQ(settings.silence_timeout_ms, 120000);
  EXPECT_TRUE(settings.bill);
  EXPECT_FALSE(settings.return_slip);
  EXPECT_EQ(settings.foreman_number, "201");  // empty value keeps the default
  // The port key matches whatever its letter case, so "Com2" finds "[COM2]". A port with no key
  // falls back to "/dev/ttyS0".
  EXPECT_EQ(DevicePathOf(file, "Com2"), "/dev/serial/by-id/usb-station-2");
  EXPECT_EQ(DevicePathOf(file, "COM1"), "/dev/ttyS0");

  // An out-of-range value and a non-number both leave the default of 60.
  Store(G("[点菜机无应答间隔时间] ==70000\r\n"));
  EXPECT_EQ(ReadSettings(file).wait_time_ms, 60);
  Store(G("[点菜机无应答间隔时间] ==fast\r\n"));
  EXPECT_EQ(ReadSettings(file).wait_time_ms, 60);
}

TEST_F(SettingsFileTest, WriteReplacesTheKeysLineOrAppendsOne) {
  // The key's old line is replaced whole, text after the value included, and other lines keep
  // their order. A new key is appended at the end.
  Store("[COM1] ==/dev/pts/9\r\n[" + WaitTimeKey() + "] ==60 old\r\n");
  SettingsFile file(Path());
  ASSERT_TRUE(file.WriteSetting(WaitTimeKey(), "90"));
  EXPECT_EQ(Plain(), "[COM1] ==/dev/pts/9\r\n[" + WaitTimeKey() + "] ==90\r\n");
  ASSERT_TRUE(file.WriteSetting("COM2", "/dev/ttyUSB1"));
  EXPECT_EQ(Plain(),
            "[COM1] ==/dev/pts/9\r\n[" + WaitTimeKey() + "] ==90\r\n[COM2] ==/dev/ttyUSB1\r\n");
  EXPECT_EQ(file.ReadSetting("COM1"), "/dev/pts/9");
  // ReadSetting gives a false value for a key that is absent.
  EXPECT_FALSE(file.ReadSetting("COM3"));
}

TEST_F(SettingsFileTest, RemoveKeepsTheOtherKeysAndWritesReplaceTheFileWhole) {
  // Removing "COM1" must leave "COM10", so keys are matched whole, not by prefix.
  Store("[COM1] ==/dev/pts/9\r\n[COM10] ==/dev/pts/7\r\n[" + WaitTimeKey() + "] ==90\r\n");
  // A reader that holds the old file keeps reading it whole: the new one is renamed over it.
  struct stat before;
  ASSERT_EQ(::stat(Path().c_str(), &before), 0);
  SettingsFile file(Path());
  ASSERT_TRUE(file.RemoveSetting("COM1"));
  EXPECT_EQ(Plain(), "[COM10] ==/dev/pts/7\r\n[" + WaitTimeKey() + "] ==90\r\n");
  struct stat after;
  ASSERT_EQ(::stat(Path().c_str(), &after), 0);
  // A different inode shows that the file was written anew and renamed over the old one, not
  // changed in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(DevicePathOf(file, "COM1"), "/dev/ttyS0");
  // Removing a key that is absent still succeeds. On a file that does not exist it also succeeds
  // and creates nothing.
  EXPECT_TRUE(file.RemoveSetting("COM1"));  // nothing left to remove
  EXPECT_TRUE(SettingsFile(folder_ + "/none.dat").RemoveSetting("COM1"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/none.dat"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left beside it
}

TEST_F(SettingsFileTest, ErrorLogKeepsEntriesUnderTheExecutableAndStaysSmall) {
  // The log's first line is the executable path in brackets, and each entry follows as
  // key=message.
  ErrorLog log(folder_ + "/Orvex.txt", "/opt/kelmar/Orvex");
  log.LogError("first U_LessThread--1");
  exchange::Lines lines;
  ASSERT_TRUE(exchange::ReadLines(log.path(), lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[/opt/kelmar/Orvex]");
  // The entry key starts with the first 10 characters of NowText() and runs 9 characters further.
  // The test takes those 9 from the line itself.
  EXPECT_EQ(lines[1], NowText().substr(0, 10) + lines[1].substr(10, 9) + "=first U_LessThread--1");

  // Errors within one second each keep their entry.
  log.LogError("second U_LessThread--2");
  log.LogError("third U_LessThread--3");
  ASSERT_TRUE(exchange::ReadLines(log.path(), lines));
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < lines.size(); ++i) {
    // No two entry keys are equal, even for errors logged within the same second.
    const std::string key = lines[i].substr(0, lines[i].find('='));
    EXPECT_EQ(std::count_if(lines.begin() + 1, lines.end(),
                            [&](const std::string& l) { return l.substr(0, l.find('=')) == key; }),
              1)
        << lines[i];
  }
  EXPECT_NE(lines[2].find("=second U_LessThread--2"), std::string::npos);
  EXPECT_NE(lines[3].find("=third U_LessThread--3"), std::string::npos);

  // Grown past the limit: the next entry starts a fresh file.
  exchange::AppendLine(log.path(), std::string(ErrorLog::kSizeLimit, 'x'));
  log.LogError("after\r\nthe cap");
  ASSERT_TRUE(exchange::ReadLines(log.path(), lines));
  ASSERT_EQ(lines.size(), 2u);
  // The CR and LF inside the message each become a space, which gives the two spaces in "after
  // the cap".
  EXPECT_NE(lines[1].find("=after  the cap"), std::string::npos);
}

// Every station's thread logs on its own: entries written at once each stay whole, and none
// replaces another.
TEST_F(SettingsFileTest, ErrorLogEntriesOfStationsWritingAtOnceStayWholeAndAllKept) {
  ErrorLog log(folder_ + "/Orvex.txt", "/opt/kelmar/Orvex");
  constexpr int kStations = 8, kEntries = 20;
  std::vector<std::thread> stations;
  for (int s = 1; s <= kStations; ++s)
    stations.emplace_back([&log, s] {
      for (int e = 1; e <= kEntries; ++e)
        log.LogError("COM" + std::to_string(s) + " entry " + std::to_string(e) + " U_LessThread");
    });
  for (std::thread& station : stations) station.join();
  exchange::Lines lines;
  ASSERT_TRUE(exchange::ReadLines(log.path(), lines));
  // The header plus 160 entries, and each distinct message below must appear exactly once.
  ASSERT_EQ(lines.size(), 1u + kStations * kEntries);
  EXPECT_EQ(lines[0], "[/opt/kelmar/Orvex]");
  std::set<std::string> values;
  for (size_t i = 1; i < lines.size(); ++i) values.insert(lines[i].substr(lines[i].find('=') + 1));
  for (int s = 1; s <= kStations; ++s)
    for (int e = 1; e <= kEntries; ++e)
      EXPECT_EQ(
          values.count("COM" + std::to_string(s) + " entry " + std::to_string(e) + " U_LessThread"),
          1u)
          << s << "/" << e;
}

TEST_F(SettingsFileTest, LogExceptionNumbersItsLinesAndTellsTheOperator) {
  ErrorLog log(folder_ + "/Orvex.txt", "/opt/kelmar/Orvex");
  std::vector<std::string> shown;
  // The callback receives text and caption; the test stores them joined as caption+text.
  log.set_show_message([&](const std::string& text, const std::string& caption) {
    shown.push_back(caption + text);
  });
  log.LogException(std::out_of_range("index 9\nof 3"));
  log.LogException(std::runtime_error("port gone"), "vazezur");
  exchange::Lines lines;
  ASSERT_TRUE(exchange::ReadLines(log.path(), lines));
  ASSERT_EQ(lines.size(), 2u);
  // Lines are numbered from 1, right-aligned in five columns with a space after. With no title
  // given, the log writes the default one shown.
  EXPECT_EQ(lines[0].substr(0, 6), "    1 ");
  EXPECT_NE(lines[0].find(G("无标题") + " std::out_of_range index 9 of 3"), std::string::npos);
  EXPECT_EQ(lines[1].substr(0, 6), "    2 ");
  EXPECT_NE(lines[1].find("vazezur std::runtime_error port gone"), std::string::npos);
  // For out_of_range the operator sees a fixed message rather than what(). The runtime_error shows
  // its type name and what().
  EXPECT_EQ(shown, (std::vector<std::string>{G("错误数组的下标越界!"),
                                             G("错误") + "std::runtime_error:port gone"}));

  // Grown past the limit: the next line starts a fresh file.
  exchange::AppendLine(log.path(), std::string(ErrorLog::kSizeLimit, 'x'));
  log.LogException(std::runtime_error("after the cap"));
  ASSERT_TRUE(exchange::ReadLines(log.path(), lines));
  // A fresh file restarts the line numbering at 1.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 6), "    1 ");
  EXPECT_NE(lines[0].find("after the cap"), std::string::npos);
}

}  // namespace
}  // namespace driver
