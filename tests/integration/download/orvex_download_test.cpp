// The real Orvex --download against simulated handhelds on a pseudo-terminal, with the
// radio's own timings: a damaged record is sent again until confirmed and every handheld
// ends up with the data files byte for byte; a silent handheld costs the whole search and
// fails alone; a stop during the first pause ends the download with "用户终止"; what the
// command refuses; and the running driver noting the gateway's request for the download
// page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "driver/admin/settings_file.h"
#include "driver/radio/frame.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "sim_station.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace driver {
namespace {

using Clock = std::chrono::steady_clock;
using handheldsim::SimHandheld;
using handheldsim::SimStation;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

class OrvexDownloadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (driver_ > 0) folder_.Stop(driver_);
    if (station_) station_->Stop();
  }

  // COM1 of the folder is a simulated station with these handhelds; `setup` runs on each
  // handheld before the station starts.
  void StartStation(const std::vector<int>& handhelds,
                    const std::function<void(SimHandheld&)>& setup = {}) {
    std::string error;
    station_ = SimStation::Create("COM1", &error);
    ASSERT_TRUE(station_) << error;
    for (int number : handhelds) {
      station_->AddHandheld(static_cast<uint8_t>(number));
      if (setup) station_->With(static_cast<uint8_t>(number), setup);
    }
    station_->set_trace([this](const std::string&, bool from_driver, const Bytes& frame) {
      if (!from_driver || frame.size() < 2 || static_cast<uint8_t>(frame[1]) != kBroadcast) return;
      std::lock_guard lock(mutex_);
      if (broadcasts_++ == 0) first_broadcast_ = Clock::now();
    });
    station_->Start();
    ASSERT_TRUE(SettingsFile(folder_.File("Orvex.dat")).WriteSetting("COM1", station_->device()));
  }
  // A golden data file of the demo restaurant as the content's data file.
  void CopyDataFile(const std::string& golden, const std::string& content) {
    std::filesystem::create_directories(folder_.File("TXT"));
    std::filesystem::copy_file(
        testing_support::SourceDir() + "/tests/unit/mapping/golden/codes1/" + golden,
        folder_.File("TXT/" + exchange::DataFileName(content)));
  }
  std::string FileBytes(const std::string& relative) {
    std::string content;
    exchange::ReadFile(folder_.File(relative), content);
    return content;
  }
  void StartDownload(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--download", "COM1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    started_ = Clock::now();
    driver_ = folder_.Start("Orvex", all);
  }
  // The command's exit code, or -1 when it did not end within `limit_ms`.
  int ExitCode(int limit_ms) {
    int status = folder_.WaitExit(driver_, limit_ms);
    if (status == -1) return -1;
    driver_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() { return FileBytes("Orvex.out"); }
  std::string Stored(int handheld, int code) {
    std::string joined;
    station_->With(static_cast<uint8_t>(handheld),
                   [&](SimHandheld& h) { joined = h.download().StoredFile(code); });
    return joined;
  }
  int Ends(int handheld) {
    int ends = 0;
    station_->With(static_cast<uint8_t>(handheld),
                   [&](SimHandheld& h) { ends = h.download().ends(); });
    return ends;
  }
  // Frames of the driver to `address` with control code `code`.
  size_t ControlFrames(uint8_t address, uint8_t code) {
    const driver::Bytes wanted = ControlFrame(address, code);
    size_t count = 0;
    for (const driver::Bytes& frame : station_->DriverFrames()) count += frame == wanted;
    return count;
  }
  size_t Broadcasts(int code, int number) {
    size_t count = 0;
    for (const driver::Bytes& frame : station_->DriverFrames()) {
      if (static_cast<uint8_t>(frame[1]) != kBroadcast) continue;
      ParsedFrame parsed = ParseFrame(kBroadcast, frame);
      count += parsed.code == code && static_cast<uint8_t>(parsed.payload[2]) == number + 1;
    }
    return count;
  }

  ProgramFolder folder_{{"Orvex"}};
  std::unique_ptr<SimStation> station_;
  pid_t driver_ = -1;
  Clock::time_point started_;
  std::mutex mutex_;
  int broadcasts_ = 0;                 // guarded by mutex_
  Clock::time_point first_broadcast_;  // guarded by mutex_
};

TEST_F(OrvexDownloadTest, ADamagedRecordIsSentAgainAndEveryHandheldStoresTheFilesByteForByte) {
  CopyDataFile("categories.TXT", "菜品类别");
  CopyDataFile("tables.TXT", "包房名称");
  StartStation({1, 2}, [](SimHandheld& h) {
    if (h.address() == 2) h.download().DamageRecords(1);
  });
  StartDownload({"--handhelds", "1-2", "--contents", "菜品类别,包房名称"});
  ASSERT_EQ(ExitCode(60000), 0) << Output();
  // The first category reached handheld 2 damaged: it asked again and got it again.
  EXPECT_EQ(Broadcasts(4, 1), 2u);
  EXPECT_EQ(Broadcasts(4, 2), 1u);
  for (int handheld : {1, 2}) {
    EXPECT_TRUE(Stored(handheld, 4) == FileBytes("TXT/菜品类别表.TXT")) << handheld;
    EXPECT_TRUE(Stored(handheld, 5) == FileBytes("TXT/包房名称表.TXT")) << handheld;
    EXPECT_EQ(Ends(handheld), 1);
  }
  const std::string out = Output();
  EXPECT_NE(out.find("[002] 正在下载...          包房名称数据  21/21\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  001 下载成功!\n  002 下载成功!\n2 of 2 handhelds received the data"),
            std::string::npos)
      << out;
}

TEST_F(OrvexDownloadTest, ASilentHandheldCostsTheWholeSearchAndFailsAloneWhileTheOtherSucceeds) {
  CopyDataFile("categories.TXT", "菜品类别");
  StartStation({1, 2}, [](SimHandheld& h) {
    if (h.address() == 2) h.download().SetSilent(-1);
  });
  StartDownload({"--handhelds", "1,2", "--contents", "菜品类别"});
  ASSERT_EQ(ExitCode(60000), 1) << Output();
  {
    std::lock_guard lock(mutex_);
    ASSERT_GT(broadcasts_, 0);
    const double searched = std::chrono::duration<double>(first_broadcast_ - started_).count();
    EXPECT_GE(searched, 25.0);
    EXPECT_LT(searched, 30.0);
  }
  EXPECT_EQ(ControlFrames(1, kCodeDownloadNotice), 1u);
  EXPECT_GT(ControlFrames(2, kCodeDownloadNotice), 30u);  // three tries a pass, pass after pass
  EXPECT_EQ(ControlFrames(2, kCodeDownloadEnd), 0u);
  EXPECT_TRUE(Stored(1, 4) == FileBytes("TXT/菜品类别表.TXT"));
  const std::string out = Output();
  EXPECT_NE(out.find("  001 下载成功!\n  002 下载失败!\n1 of 2 handhelds received the data"),
            std::string::npos)
      << out;
}

TEST_F(OrvexDownloadTest, StoppingDuringTheFirstDishPauseEndsWithUserStopForEveryHandheld) {
  CopyDataFile("dishes.TXT", "菜品");
  StartStation({1, 2});
  StartDownload({"--handhelds", "1,2", "--contents", "菜品"});
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex_);
    return broadcasts_ > 0;
  }));
  const auto stopped = Clock::now();
  ::kill(driver_, SIGINT);
  ASSERT_EQ(ExitCode(8000), 1) << Output();
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(5));  // well inside the 10 s pause
  EXPECT_EQ(Broadcasts(3, 1), 1u);
  EXPECT_EQ(Broadcasts(3, 2), 0u);
  EXPECT_EQ(Ends(1), 1);  // the handhelds are told that the download is over
  EXPECT_EQ(Ends(2), 1);
  const std::string out = Output();
  EXPECT_NE(out.find("  001 用户终止\n  002 用户终止\n0 of 2 handhelds"), std::string::npos) << out;
}

TEST_F(OrvexDownloadTest, WhatTheCommandRefusesBeforeSendingAnything) {
  CopyDataFile("categories.TXT", "菜品类别");
  // A dish file with a NUL byte in its second record, as a name with one was written before.
  ASSERT_TRUE(exchange::WriteLines(
      folder_.File("TXT/菜品表.TXT"),
      {"10101  " + exchange::G("拍黄瓜"),
       "10102  " + exchange::G("夫") + std::string(1, '\0') + exchange::G("妻肺片")}));
  StartStation({1});
  struct Case {
    std::string contents;
    bool hold_port;
    int exit_code;
    std::vector<std::string> said;
  } cases[] = {
      {"菜品类别,鱼", false, 2, {"unknown content '鱼'", "菜品, 菜品类别, 包房名称"}},
      {"菜品类别,包房名称", false, 1, {"包房名称表.TXT", "KelmarHand --write-files"}},
      {"菜品",
       false,
       1,
       {"Orvex: 菜品(菜品表.TXT)第2条记录第10个字节是帧字节0x00", "下载未开始。"}},
      {"菜品类别", true, 1, {"COM1 is held by another program"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    // Another program (the running driver, a terminal) has the line, with the serial lock.
    int holder = -1;
    if (c.hold_port) {
      holder = ::open(station_->device().c_str(), O_RDWR | O_NOCTTY);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    std::filesystem::remove(folder_.File("Orvex.out"));
    StartDownload({"--handhelds", "1", "--contents", c.contents});
    EXPECT_EQ(ExitCode(10000), c.exit_code);
    const std::string out = Output();
    for (const std::string& text : c.said) EXPECT_NE(out.find(text), std::string::npos) << out;
    if (holder >= 0) ::close(holder);
  }
  EXPECT_TRUE(station_->DriverFrames().empty());
}

TEST_F(OrvexDownloadTest, TheRunningDriverNotesTheGatewaysRequestForTheDownloadPage) {
  const std::string gateway = std::to_string(::getpid());
  std::string error;
  auto endpoint = exchange::LinkEndpoint::Bind(folder_.path(), gateway, &error);
  ASSERT_TRUE(endpoint) << error;
  driver_ = folder_.Start("Orvex", {gateway});
  // The driver announces itself to the gateway; its number is the link's answer address.
  std::optional<exchange::LinkMessage> hello;
  ASSERT_TRUE(WaitUntil([&] { return (hello = endpoint->Receive()).has_value(); }));
  ASSERT_TRUE(exchange::PostLinkMessage(folder_.path(), hello->wparam,
                                        {exchange::kWmLink, 0, exchange::kLinkShowDownload}));
  EXPECT_TRUE(WaitUntil([&] {
    for (const std::string& line : folder_.ReadUtf8Lines("Orvex.txt"))
      if (line.find("网关要求显示下载页面") != std::string::npos) return true;
    return false;
  })) << FileBytes("Orvex.txt");
}

}  // namespace
}  // namespace driver
