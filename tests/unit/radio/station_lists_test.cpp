// The station and handheld lists from the gateway's device files, including lines that
// cannot be used.
#include "driver/radio/station_lists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace driver {
namespace {

// Each process gets its own folder under the test directory, so parallel runs do not share device
// files.
class StationListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/stations-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(std::string_view name, const exchange::Lines& lines) {
    exchange::WriteLines(exchange::JoinPath(folder_, name), lines);
  }
  std::string folder_;
};

TEST_F(StationListsTest, BuildsStationsWithTheirHandheldsAndSkipsBadLines) {
  // Station lines are an id and a port. "x" and "3" lack a port and are logged, while the blank
  // line is skipped without a log line.
  Write(exchange::kStationFile, {"1 COM1", "", "x", "2 COM2", "3"});
  // Handheld lines are a number and a station id. "abc" is not numeric, "999" is out of range and
  // "01" names no station, so all three are logged. "003 3" points at a station that was never
  // loaded and is dropped without a log line.
  Write(exchange::kHandheldFile, {"001 1", "002 2", "7   1", "abc 1", "999 1", "01", "003 3", ""});
  std::vector<std::string> logged;
  std::vector<TMComDcj> ports;
  ASSERT_TRUE(
      LoadStations(folder_, ports, [&](const std::string& line) { logged.push_back(line); }));
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].PortName, "COM1");
  EXPECT_EQ(ports[0].StationId, "1");
  ASSERT_EQ(ports[0].Handhelds.size(), 2u);
  EXPECT_EQ(ports[0].Handhelds[0].Number, "001");
  // The number is kept with its trailing spaces, yet still yields address 7.
  EXPECT_EQ(ports[0].Handhelds[1].Number, "7  ");  // taken unchanged
  EXPECT_EQ(ports[0].Handhelds[1].Address(), 7);
  // A freshly loaded handheld starts as not logged in, '0'.
  EXPECT_EQ(ports[0].Handhelds[0].LoggedIn, '0');
  EXPECT_EQ(ports[1].PortName, "COM2");
  ASSERT_EQ(ports[1].Handhelds.size(), 1u);
  EXPECT_EQ(ports[1].Handhelds[0].Number, "002");
  // "x" and "3" (stations), "abc 1", "999 1" and "01" (handhelds).
  EXPECT_EQ(logged.size(), 5u);
}

TEST_F(StationListsTest, APortLongerThanTheNameTakenIsLeftOutAndNamed) {
  // The driver takes the last four characters as the port name: these would become OM10,
  // USB0 and 1.50, names of no station's device.
  Write(exchange::kStationFile,
        {"1 COM10", "2 /dev/ttyUSB0", "3 192.168.1.50", "4 COM4", "5 com5"});
  Write(exchange::kHandheldFile, {"001 1", "004 4"});
  std::vector<std::string> logged;
  std::vector<TMComDcj> ports;
  ASSERT_TRUE(
      LoadStations(folder_, ports, [&](const std::string& line) { logged.push_back(line); }));
  // Ports longer than four characters are left out, so only COM4 and com5 remain. com5 is kept as
  // written.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].PortName, "COM4");
  EXPECT_EQ(ports[1].PortName, "com5");
  ASSERT_EQ(logged.size(), 3u);
  for (const char* port : {"COM10", "/dev/ttyUSB0", "192.168.1.50"}) {
    SCOPED_TRACE(port);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
      return exchange::ToUtf8(line).find(std::string("基站端口") + port + "无法映射到串口设备") !=
             std::string::npos;
    }));
  }
  // The first logged line also shows the command that points a port at a stable device path.
  EXPECT_NE(exchange::ToUtf8(logged[0]).find("Orvex --set-port COM1 /dev/serial/by-id/"),
            std::string::npos);
}

TEST_F(StationListsTest, AMissingFileLeavesTheListsAsTheyWere) {
  Write(exchange::kStationFile, {"1 COM1"});
  std::vector<TMComDcj> ports(3);
  // The handheld file is missing, so loading fails. The three entries already in the vector stay
  // as they were.
  EXPECT_FALSE(LoadStations(folder_, ports));
  EXPECT_EQ(ports.size(), 3u);
}

}  // namespace
}  // namespace driver
