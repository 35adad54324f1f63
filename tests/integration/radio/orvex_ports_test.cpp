// The real Orvex against its serial lines: a line that hangs up under it (a pseudo-terminal
// closed, as an unplugged adapter) is closed and logged once without costing a core, the
// other stations keep being polled, and the device is opened again when it comes back; a
// line another program holds is refused; an unreadable device file is named in the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "driver/admin/settings_file.h"
#include "exchange/file_names.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "sim_station.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace driver {
namespace {

using handheldsim::SimStation;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

// utime + stime of a process in clock ticks.
long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.rfind(')') == std::string::npos) return -1;
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atoll(field.c_str());
  return ticks;
}

class OrvexPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    gateway_ = exchange::LinkEndpoint::Bind(folder_.path(), "4242", &error);
    ASSERT_TRUE(gateway_) << error;
    folder_.WriteUtf8Lines("TXT/酒店名称.TXT", {"湖畔酒家"});
  }
  void TearDown() override {
    if (driver_ > 0) folder_.Stop(driver_);
    for (auto& [port, station] : stations_) station->Stop();
  }

  // A simulated station with one handheld, mapped to `port` in Orvex.dat through `device`
  // (the station's own device when empty).
  SimStation& AddStation(const std::string& port, uint8_t handheld, std::string device = "") {
    std::string error;
    auto station = SimStation::Create(port, &error);
    EXPECT_TRUE(station) << error;
    station->AddHandheld(handheld);
    station->Start();
    if (device.empty()) device = station->device();
    EXPECT_TRUE(SettingsFile(folder_.File("Orvex.dat")).WriteSetting(port, device));
    stations_[port] = std::move(station);
    return *stations_[port];
  }
  void StartDriver() { driver_ = folder_.Start("Orvex", {"4242"}); }
  size_t Polls(const std::string& port) { return stations_.at(port)->DriverFrames().size(); }
  // Lines of the driver's error log that contain `text` (UTF-8).
  int LogLines(const std::string& text) {
    auto lines = folder_.ReadUtf8Lines("Orvex.txt");
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
  // Points the symbolic link `link` at `target` in one step, as udev re-creates a device.
  void PointLink(const std::string& link, const std::string& target) {
    std::filesystem::remove(link + ".new");
    std::filesystem::create_symlink(target, link + ".new");
    std::filesystem::rename(link + ".new", link);
  }

  ProgramFolder folder_{{"Orvex"}};
  std::unique_ptr<exchange::LinkEndpoint> gateway_;
  std::map<std::string, std::unique_ptr<SimStation>> stations_;
  pid_t driver_ = -1;
};

TEST_F(OrvexPortsTest, ALineThatHangsUpIsClosedLoggedOnceAndOpenedAgainWhenItComesBack) {
  // COM1 is reached through a link the test re-points, as a device name that an adapter
  // plugged in again gets back.
  const std::string link = folder_.File("ttyCOM1");
  AddStation("COM2", 2);
  SimStation& first = AddStation("COM1", 1, link);
  PointLink(link, first.device());
  folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1", "2 COM2"});
  folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "002 2"});
  StartDriver();
  ASSERT_TRUE(WaitUntil([&] { return Polls("COM1") > 0 && Polls("COM2") > 0; }))
      << "Orvex does not poll both stations";

  // The line hangs up under the driver, and its device name goes away with it (a freed
  // pseudo-terminal number is soon taken by another program's terminal).
  stations_["COM1"]->Stop();
  stations_.erase("COM1");
  PointLink(link, folder_.File("unplugged"));
  EXPECT_TRUE(WaitUntil([&] { return LogLines("通信端口(COM1)已断开") > 0; }))
      << "no log line for the lost line";

  // Two seconds later: the driver sleeps between polls instead of spinning on the dead
  // line (a spin costs a whole core), and the other station is still polled.
  const long long ticks_before = CpuTicks(driver_);
  const size_t polls_before = Polls("COM2");
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double share = 100.0 * static_cast<double>(CpuTicks(driver_) - ticks_before) /
                       static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
  EXPECT_LT(share, 20.0) << "% of one core while a line is lost";
  EXPECT_GT(Polls("COM2"), polls_before + 5);
  EXPECT_EQ(LogLines("通信端口(COM1)已断开"), 1);
  EXPECT_EQ(LogLines("通信端口(COM1)已重新打开"), 0);

  // The device comes back under the same name: it is opened and polled again.
  SimStation& second = AddStation("COM1", 1, link);
  PointLink(link, second.device());
  ASSERT_TRUE(WaitUntil([&] { return Polls("COM1") > 0; })) << "COM1 not polled again";
  EXPECT_EQ(LogLines("通信端口(COM1)已重新打开"), 1);
  EXPECT_EQ(LogLines("通信端口(COM1)已断开"), 1);
}

TEST_F(OrvexPortsTest, ALineAnotherProgramHoldsIsRefused) {
  SimStation& held = AddStation("COM1", 1);
  AddStation("COM2", 2);
  folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1", "2 COM2"});
  folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "002 2"});
  // Another program (a second driver, a terminal) has the line, with the lock serial
  // programs take.
  int other = ::open(held.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  StartDriver();
  ASSERT_TRUE(WaitUntil([&] { return Polls("COM2") > 0; })) << "Orvex does not poll COM2";
  EXPECT_TRUE(WaitUntil([&] { return LogLines("打开通信端口(COM1)错误!") > 0; }));
  EXPECT_EQ(Polls("COM1"), 0u);
  ::close(other);
}

TEST_F(OrvexPortsTest, StationsChangedInTheDeviceFilesReachTheRunningDriver) {
  AddStation("COM1", 1);
  AddStation("COM2", 2);
  folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1"});
  folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1"});
  StartDriver();
  ASSERT_TRUE(WaitUntil([&] { return Polls("COM1") > 0; })) << "Orvex does not poll COM1";

  // The console adds COM2 and its handheld, as its "生成基站   手持机文件" writes them.
  folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1", "2 COM2"});
  folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "002 2"});
  ASSERT_TRUE(WaitUntil([&] { return Polls("COM2") > 0; })) << "the new station is not polled";
  EXPECT_EQ(LogLines("基站COM2(信道2)已加入, 手持机: 002, 设备: " + stations_["COM2"]->device()),
            1);

  // COM1 is removed: its line is closed and free for another program.
  folder_.WriteUtf8Lines("TXT/基站.TXT", {"2 COM2"});
  EXPECT_TRUE(WaitUntil([&] { return LogLines("基站COM1(信道1)已移除, 端口已关闭") > 0; }));
  int other = ::open(stations_["COM1"]->device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "COM1 is still held";
  ::close(other);
}

TEST_F(OrvexPortsTest, APortItCannotOpenOrMapIsNamedOnceWithItsReason) {
  AddStation("COM1", 1);
  // COM3 maps to a device that is not there; COM10, a device path and a network station's
  // address are no port names the driver takes.
  ASSERT_TRUE(SettingsFile(folder_.File("Orvex.dat")).WriteSetting("COM3", "/dev/no-such-tty"));
  folder_.WriteUtf8Lines("TXT/基站.TXT",
                         {"1 COM1", "3 COM3", "4 COM10", "5 /dev/ttyUSB0", "6 192.168.1.50"});
  folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1"});
  StartDriver();
  ASSERT_TRUE(WaitUntil([&] { return Polls("COM1") > 0; })) << "Orvex does not poll COM1";
  // Where the operator looks (the terminal or the journal of the service) and in the log:
  // the port, its device and the system's reason.
  const std::string failure = "打开通信端口(COM3)错误! /dev/no-such-tty: No such file or directory";
  EXPECT_TRUE(WaitUntil([&] {
    std::string out;
    exchange::ReadFile(folder_.File("Orvex.out"), out);
    return out.find(failure) != std::string::npos;
  })) << "not on the driver's output: "
      << failure;
  EXPECT_TRUE(WaitUntil([&] { return LogLines(failure) > 0; }));
  // A change of the files elsewhere reads them again; each unusable port stays logged once.
  folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "003 3"});
  EXPECT_TRUE(WaitUntil([&] { return LogLines("基站COM3(信道3)的手持机改为: 003") > 0; }));
  for (const char* port : {"COM10", "/dev/ttyUSB0", "192.168.1.50"})
    EXPECT_EQ(LogLines(std::string("基站端口") + port + "无法映射到串口设备"), 1) << port;
  EXPECT_FALSE(std::filesystem::exists(folder_.File("OM10")));
}

TEST_F(OrvexPortsTest, AnUnreadableDeviceFileIsNamedInTheLog) {
  folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1"});
  StartDriver();
  // The folder as the driver sees it (its own executable's folder).
  const std::string folder = std::filesystem::canonical(folder_.path()).string() + "/";
  const std::string expected =
      "设备文件不能读取: " +
      exchange::FindNoCase(exchange::ExchangeFolder(folder), exchange::kHandheldFile) +
      " U_Main--1";
  EXPECT_TRUE(WaitUntil([&] { return LogLines(expected) > 0; }))
      << "expected a log line with: " << expected;
}

}  // namespace
}  // namespace driver
