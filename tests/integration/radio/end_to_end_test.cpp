// The whole chain with the real programs: KelmarHand starts Orvex in a temporary program
// folder, Orvex opens simulated base stations on pseudo-terminals, and the handhelds'
// requests travel through frames, request files and the gateway and back as screens.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "driver/admin/settings_file.h"
#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "sim_station.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace driver {
namespace {

using exchange::G;
using handheldsim::Received;
using handheldsim::Request;
using handheldsim::SimStation;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

class EndToEndTest : public ::testing::Test {
 protected:
  // Stations on COM1 (handheld 1) and COM9 (handheld 9), mapped in Orvex.dat; then the
  // gateway, which launches the driver.
  void SetUp() override {
    for (auto [port, handheld] : {std::pair<std::string, int>{"COM1", 1}, {"COM9", 9}}) {
      std::string error;
      auto station = SimStation::Create(port, &error);
      ASSERT_TRUE(station) << error;
      station->AddHandheld(static_cast<uint8_t>(handheld));
      station->Start();
      ASSERT_TRUE(SettingsFile(folder_.File("Orvex.dat")).WriteSetting(port, station->device()));
      stations_[port] = std::move(station);
    }
    folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1", "9 COM9"});
    folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "009 9"});
    folder_.WriteUtf8Lines("TXT/酒店名称.TXT", {"湖畔酒家"});
    folder_.WriteConfig({"AutoOpenOrvex=1"});
    // Leftovers the driver removes at start-up.
    folder_.WriteUtf8Lines("DelOld.MB", {"x"});
    folder_.WriteUtf8Lines("delnew.mb", {"x"});
    gateway_ = folder_.Start("KelmarHand", {"--headless"});
    // The driver is running once it polls.
    ASSERT_TRUE(WaitUntil([&] { return !stations_["COM1"]->DriverFrames().empty(); },
                          std::chrono::seconds(20)))
        << "Orvex did not poll COM1";
  }
  void TearDown() override {
    ::kill(gateway_, SIGCONT);
    folder_.Stop(gateway_);
    for (auto& [port, station] : stations_) station->Stop();
  }

  void Send(const std::string& port, uint8_t address, Request request) {
    ASSERT_TRUE(stations_[port]->With(
        address, [&](handheldsim::SimHandheld& handheld) { handheld.Queue(request); }));
  }
  std::vector<Received> Got(const std::string& port, uint8_t address) {
    std::vector<Received> out;
    stations_[port]->With(address,
                          [&](handheldsim::SimHandheld& handheld) { out = handheld.received(); });
    return out;
  }
  // Waits until the handheld holds `count` answers and returns the last.
  Received WaitAnswer(const std::string& port, uint8_t address, size_t count, int seconds = 10) {
    EXPECT_TRUE(WaitUntil([&] { return Got(port, address).size() >= count; },
                          std::chrono::seconds(seconds)))
        << "no answer " << count << " on " << port;
    auto got = Got(port, address);
    return got.size() >= count ? got[count - 1] : Received{Received::kOther};
  }

  ProgramFolder folder_{{"KelmarHand", "Orvex"}};
  std::map<std::string, std::unique_ptr<SimStation>> stations_;
  pid_t gateway_ = -1;
};

TEST_F(EndToEndTest, PowerOnLoginPasswordAndAQueryReachTheGatewayAndComeBack) {
  EXPECT_FALSE(std::filesystem::exists(folder_.File("DelOld.MB")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("delnew.mb")));
  Send("COM1", 1, Request{kCodePowerOn, {""}, false});
  Received power_on = WaitAnswer("COM1", 1, 1);
  EXPECT_EQ(power_on.kind, Received::kPowerOn);
  // The name is the first line of the name file (which the gateway may have rewritten from
  // the POS organisation name), centred in 20 bytes.
  std::string name = exchange::G(folder_.ReadUtf8Lines("TXT/酒店名称.TXT").at(0));
  ASSERT_LE(name.size(), 20u);
  std::string centred = std::string((20 - name.size()) / 2, ' ') + name;
  centred.resize(20, ' ');
  EXPECT_EQ(power_on.data.substr(13), centred);

  // A login (operator 8001) gets its answer frame, whatever the gateway decided.
  Send("COM1", 1,
       Request{kCodeLogin,
               {"0000000001"
                "8001"
                "pass    "},
               false});
  Received login = WaitAnswer("COM1", 1, 2);
  EXPECT_EQ(login.kind, Received::kLoginAnswer);
  EXPECT_EQ(login.code, kCodeLogin);
  ASSERT_EQ(login.data.size(), 11u);

  // A password change is refused by the gateway: the answer frame says so (result 2).
  Send("COM1", 1, Request{kCodePassword, {"old     new     "}, false});
  Received password = WaitAnswer("COM1", 1, 3);
  EXPECT_EQ(password.kind, Received::kLoginAnswer);
  EXPECT_EQ(password.code, kCodePassword);
  EXPECT_EQ(password.data[0], 2);
  std::vector<std::string> request = folder_.ReadUtf8Lines("TXT/T1.TXT");
  EXPECT_EQ(request, (std::vector<std::string>{"XGMM 001", "old      new     "}));

  // A table query comes back as reply screens with the query's code.
  Send("COM1", 1, Request{26, {"A01    0001"}, false});
  Received screen = WaitAnswer("COM1", 1, 4);
  EXPECT_EQ(screen.kind, Received::kScreen);
  EXPECT_EQ(screen.code, 26);
  EXPECT_EQ(screen.number, 1);
  EXPECT_FALSE(exchange::Trim(screen.data).empty());
  EXPECT_EQ(folder_.ReadUtf8Lines("TXT/R1.TXT").front(), "ZDCX 001");
}

TEST_F(EndToEndTest, ASilentGatewayGivesTheBusyTextAndTheRepeatIsTranslatedAgain) {
  ::kill(gateway_, SIGSTOP);
  Send("COM1", 1, Request{26, {"A02    0001"}, false});
  Received busy = WaitAnswer("COM1", 1, 1, 30);
  EXPECT_EQ(exchange::ToUtf8(busy.data), "系统繁忙,请稍后重试!");
  ::kill(gateway_, SIGCONT);
  // The gateway now answers the late request too; the repeat is sent to it again and its
  // own reply comes back, not the busy text.
  Send("COM1", 1, Request{26, {"A02    0001"}, false});
  Received again = WaitAnswer("COM1", 1, 2);
  EXPECT_EQ(again.kind, Received::kScreen);
  EXPECT_NE(exchange::ToUtf8(again.data), "系统繁忙,请稍后重试!");
}

TEST_F(EndToEndTest, ARequestFromCom9IsWrittenButNotCarriedOutSoItsBusyTextIsTrue) {
  // The driver awaits replies of COM1 to COM8 only: a request from COM9 must not reach the
  // gateway, or the POS would book what the waiter is told failed.
  Send("COM9", 9, Request{26, {"A03    0001"}, false});
  Received busy = WaitAnswer("COM9", 9, 1, 30);
  EXPECT_EQ(exchange::ToUtf8(busy.data), "系统繁忙,请稍后重试!");
  EXPECT_EQ(folder_.ReadUtf8Lines("TXT/T9.TXT").front(), "ZDCX 009");
  // The gateway does answer COM1 meanwhile, yet it never replied to COM9.
  Send("COM1", 1, Request{26, {"A03    0001"}, false});
  EXPECT_EQ(WaitAnswer("COM1", 1, 1).kind, Received::kScreen);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("TXT/R9.TXT")));
  EXPECT_EQ(folder_.GatewayLogUtf8().find("ZDCX 009"), std::string::npos);
}

TEST_F(EndToEndTest, AMessageFileIsDeliveredToItsHandheldAndRemoved) {
  // Posted to the running driver's instance endpoint, as a sender outside the system would.
  folder_.WriteUtf8Lines("TXT/Dx.Txt", {"100 001 请到前台结账"});
  ASSERT_TRUE(exchange::PostLinkMessage(folder_.path(), exchange::kDriverInstanceName,
                                        {exchange::kWmLink, 0, exchange::kLinkMessage}));
  Received message = WaitAnswer("COM1", 1, 1);
  EXPECT_EQ(message.kind, Received::kMessage);
  EXPECT_EQ(exchange::ToUtf8(message.data), "100请到前台结账");
  EXPECT_TRUE(WaitUntil([&] { return folder_.ReadUtf8Lines("TXT/Dx.Txt").empty(); }));

  // A malformed message line is skipped with a log line; the driver stays up.
  folder_.WriteUtf8Lines("TXT/DX.TXT", {"garbage"});
  exchange::PostLinkMessage(folder_.path(), exchange::kDriverInstanceName,
                            {exchange::kWmLink, 0, exchange::kLinkMessage});
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<std::string> log = folder_.ReadUtf8Lines("Orvex.txt");
    return std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.find("garbage") != std::string::npos;
    });
  }));
  Send("COM1", 1, Request{26, {"A04    0001"}, false});
  EXPECT_EQ(WaitAnswer("COM1", 1, 2).kind, Received::kScreen);
}

// An installed site keeps its data apart from the programs: the gateway named the site
// folder with --folder launches the driver of the programs' folder and tells it the site,
// and neither program writes anything beside the programs.
TEST(SiteApartTest, TheDriverOfTheProgramsServesTheSiteItIsToldAndNothingLandsBesideThem) {
  ProgramFolder programs({"KelmarHand", "Orvex"});
  ProgramFolder site;
  std::string error;
  auto station = SimStation::Create("COM1", &error);
  ASSERT_TRUE(station) << error;
  station->AddHandheld(1);
  station->Start();
  ASSERT_TRUE(SettingsFile(site.File("Orvex.dat")).WriteSetting("COM1", station->device()));
  site.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1"});
  site.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1"});
  site.WriteConfig({});  // AutoOpenOrvex=0: the service launches its driver at once anyway
  const pid_t gateway = programs.Start("KelmarHand", {"--headless", "--folder", site.path()});
  ASSERT_TRUE(WaitUntil([&] { return !station->DriverFrames().empty(); }, std::chrono::seconds(15)))
      << "the driver did not poll COM1 within 15 s";

  station->With(1, [](handheldsim::SimHandheld& handheld) {
    handheld.Queue(Request{26, {"A05    0001"}, false});
  });
  std::vector<Received> got;
  EXPECT_TRUE(WaitUntil([&] {
    station->With(1, [&](handheldsim::SimHandheld& handheld) { got = handheld.received(); });
    return !got.empty();
  }));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().kind, Received::kScreen);
  EXPECT_EQ(site.ReadUtf8Lines("TXT/R1.TXT").front(), "ZDCX 001");
  EXPECT_NE(site.GatewayLogUtf8().find("ZDCX 001"), std::string::npos);

  // The driver runs from the programs' folder, told the site.
  std::string driver_line;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path() / "exe", ignored) != programs.File("Orvex"))
      continue;
    exchange::ReadFile((entry.path() / "cmdline").string(), driver_line);
  }
  std::replace(driver_line.begin(), driver_line.end(), '\0', ' ');
  EXPECT_NE(driver_line.find(" --folder " + site.path() + "/"), std::string::npos) << driver_line;

  programs.Stop(gateway);
  station->Stop();
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(programs.path()))
    beside.push_back(entry.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"KelmarHand", "KelmarHand.out", "Orvex"}));
  for (const char* kept : {"Log", ".link"})
    EXPECT_TRUE(std::filesystem::exists(site.File(kept))) << kept;
}

}  // namespace
}  // namespace driver
