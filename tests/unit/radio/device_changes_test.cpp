// The device files read again while the driver runs: what changed, station by station, and
// when a new content is taken (only once it reads the same twice, as the gateway writes the
// two files one after the other).
#include "driver/radio/device_changes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "driver/radio/device_file_watch.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace driver {
namespace {

using Kind = StationChange::Kind;

TEST(CompareDeviceSetsTest, StationByStation) {
  const DeviceSet two{{"1", "COM1", {"001", "002"}}, {"2", "COM2", {"003"}}};
  const struct {
    const char* name;
    DeviceSet after;
    DeviceChanges expected;
  } cases[] = {
      {"nothing changed", two, {}},
      {"letter case is no change", {{"1", "com1", {"001", "002"}}, {"2", "COM2", {"003"}}}, {}},
      {"a station added in second place",
       {{"1", "COM1", {"001", "002"}}, {"3", "COM3", {"004"}}, {"2", "COM2", {"003"}}},
       {{Kind::kAdded, "3", "COM3", {"004"}, 1}}},
      {"a station removed", {{"2", "COM2", {"003"}}}, {{Kind::kRemoved, "1", "COM1", {}, 0}}},
      {"a handheld added and one dropped",
       {{"1", "COM1", {"002", "005"}}, {"2", "COM2", {"003"}}},
       {{Kind::kHandhelds, "1", "COM1", {"002", "005"}, 0}}},
      {"a port moved to another channel: removed first, then added",
       {{"1", "COM1", {"001", "002"}}, {"3", "COM2", {}}},
       {{Kind::kRemoved, "2", "COM2", {}, 0}, {Kind::kAdded, "3", "COM2", {}, 1}}},
      {"every station gone",
       {},
       {{Kind::kRemoved, "1", "COM1", {}, 0}, {Kind::kRemoved, "2", "COM2", {}, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareDeviceSets(two, c.after), c.expected) << c.name;
  // From nothing (no device files at start-up) every station is added, in order.
  EXPECT_EQ(CompareDeviceSets({}, two),
            (DeviceChanges{{Kind::kAdded, "1", "COM1", {"001", "002"}, 0},
                           {Kind::kAdded, "2", "COM2", {"003"}, 1}}));
  EXPECT_EQ(exchange::ToUtf8(DescribeChange({Kind::kAdded, "3", "COM3", {"004", "7  "}, 1})),
            "基站COM3(信道3)已加入, 手持机: 004,7");
  EXPECT_EQ(exchange::ToUtf8(DescribeChange({Kind::kHandhelds, "1", "COM1", {}, 0})),
            "基站COM1(信道1)的手持机改为: 无");
}

class DeviceFileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/device-watch-" + std::to_string(::getpid());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const exchange::Lines& stations, const exchange::Lines& handhelds) {
    ASSERT_TRUE(
        exchange::WriteLines(exchange::JoinPath(folder_, exchange::kStationFile), stations));
    ASSERT_TRUE(
        exchange::WriteLines(exchange::JoinPath(folder_, exchange::kHandheldFile), handhelds));
  }
  std::vector<std::string> Logged() {
    std::vector<std::string> lines;
    for (const std::string& line : logged_) lines.push_back(exchange::ToUtf8(line));
    logged_.clear();
    return lines;
  }

  std::string folder_;
  std::vector<std::string> logged_;
  DeviceFileWatch Watch() {
    return DeviceFileWatch(folder_, [this](const std::string& line) { logged_.push_back(line); });
  }
};

TEST_F(DeviceFileWatchTest, ANewContentIsTakenOnceItReadsTheSameTwice) {
  Write({"1 COM1"}, {"001 1"});
  DeviceFileWatch watch = Watch();
  ASSERT_EQ(watch.Load().size(), 1u);
  EXPECT_FALSE(watch.Check()) << "nothing changed";

  // The station file is new, the handheld file not yet: the first check only notes it.
  Write({"1 COM1", "2 COM2"}, {"001 1"});
  EXPECT_FALSE(watch.Check());
  Write({"1 COM1", "2 COM2"}, {"001 1", "002 2"});
  EXPECT_FALSE(watch.Check()) << "the content changed again since the last check";
  std::optional<DeviceChanges> changes = watch.Check();
  ASSERT_TRUE(changes);
  EXPECT_EQ(*changes, (DeviceChanges{{Kind::kAdded, "2", "COM2", {"002"}, 1}}));
  EXPECT_EQ(watch.devices().size(), 2u);
  EXPECT_FALSE(watch.Check()) << "taken once";

  // A content whose usable lines are the same changes nothing.
  Write({"1 COM1", "2 COM2", ""}, {"001 1", "002 2"});
  EXPECT_FALSE(watch.Check());
  EXPECT_FALSE(watch.Check());
  EXPECT_TRUE(Logged().empty());
}

TEST_F(DeviceFileWatchTest, UnreadableFilesAndUnusableLinesAreLoggedOnce) {
  Write({"1 COM1", "2 COM10"}, {"001 1"});
  DeviceFileWatch watch = Watch();
  ASSERT_EQ(watch.Load().size(), 1u);
  std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("基站端口COM10无法映射到串口设备"), std::string::npos) << logged[0];

  // A change elsewhere: the line still there is not logged again.
  Write({"1 COM1", "2 COM10"}, {"001 1", "002 1"});
  EXPECT_FALSE(watch.Check());
  ASSERT_TRUE(watch.Check());
  EXPECT_TRUE(Logged().empty());

  // A missing file keeps the stations as they are, and is logged once.
  std::filesystem::remove(exchange::JoinPath(folder_, exchange::kHandheldFile));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(watch.Check());
  logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("设备文件不能读取"), std::string::npos) << logged[0];
  EXPECT_EQ(watch.devices().size(), 1u);
  EXPECT_EQ(watch.devices()[0].handhelds, (std::vector<std::string>{"001", "002"}));
}

}  // namespace
}  // namespace driver
