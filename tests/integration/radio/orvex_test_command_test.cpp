// Orvex --test, the real program against a simulated station on a pseudo-terminal: the
// grid after each pass with the counts the handhelds' answers call for, the saved record,
// an interrupt that ends the test after the pass under way, and ports held elsewhere, missing
// or mapped to no device, each refused with its reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/admin/settings_file.h"
#include "sim_station.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace driver {
namespace {

using handheldsim::SimHandheld;
using handheldsim::SimStation;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;
using TestAnswer = SimHandheld::TestAnswer;

class OrvexTestCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    station_ = SimStation::Create("COM1", &error);
    ASSERT_TRUE(station_) << error;
    station_->AddHandheld(1);
    station_->AddHandheld(2);
    station_->Start();
    SettingsFile settings(folder_.File("Orvex.dat"));
    ASSERT_TRUE(settings.WriteSetting("COM1", station_->device()));
    ASSERT_TRUE(settings.WriteSetting(WaitTimeKey(), "40"));
  }
  void TearDown() override { station_->Stop(); }

  // Runs Orvex with `arguments` to its end; its exit code, the output in `output`.
  int Run(const std::vector<std::string>& arguments, std::string* output) {
    pid_t pid = folder_.Start("Orvex", arguments);
    int status = folder_.WaitExit(pid, 60000);
    *output = Output();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() {
    std::ifstream file(folder_.File("Orvex.out"));
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }

  ProgramFolder folder_{{"Orvex"}};
  std::unique_ptr<SimStation> station_;
};

TEST_F(OrvexTestCommandTest, PrintsTheGridAfterEachPassAndSavesTheRecord) {
  station_->With(2, [](SimHandheld& handheld) {
    handheld.QueueTestAnswers({TestAnswer::kEcho, TestAnswer::kDamagedEcho, TestAnswer::kSilent});
  });
  std::string output;
  ASSERT_EQ(Run({"--test", "com1", "--handhelds", "1-2,9", "--passes", "3", "--save"}, &output), 0)
      << output;
  // Handheld 9 is not in range: every one of its answers is missing.
  const std::string last = output.substr(output.find("Pass 3 of 3"));
  EXPECT_NE(last.find("机号     已发送                     已接收"), std::string::npos) << last;
  EXPECT_NE(last.find("         总数     错误     误码率   总数     错误     超时     误码率"),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("\n001      3        0        0%       3        0        0        0%\n"),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("\n002      3        0        0%       3        1        1        66.66%\n"),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("\n009      3        0        0%       3        0        3        100%\n"),
            std::string::npos)
      << last;
  EXPECT_NE(output.find("Pass 1 of 3"), std::string::npos);
  EXPECT_NE(output.find("Pass 2 of 3"), std::string::npos);

  const size_t saved = output.find("Saved ");
  ASSERT_NE(saved, std::string::npos) << output;
  const std::string path = output.substr(saved + 6, output.find('\n', saved) - saved - 6);
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_NE(path.find("/测试数据/测试记录"), std::string::npos) << path;
  EXPECT_EQ(path.substr(path.size() - 10), "第01.html") << path;
}

TEST_F(OrvexTestCommandTest, AnInterruptEndsTheTestAfterThePassUnderWay) {
  pid_t pid =
      folder_.Start("Orvex", {"--test", "COM1", "--handhelds", "1,2", "--passes", "100000"});
  ASSERT_TRUE(WaitUntil([&] { return Output().find("Pass 2 of") != std::string::npos; }))
      << Output();
  ::kill(pid, SIGINT);
  int status = folder_.WaitExit(pid, 10000);
  ASSERT_TRUE(WIFEXITED(status)) << Output();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string output = Output();
  const size_t stopped = output.find("Stopped after pass ");
  ASSERT_NE(stopped, std::string::npos) << output;
  // The grid of the last pass came before the note, with its full rows.
  const int passes = std::atoi(output.c_str() + stopped + 19);
  EXPECT_NE(output.find("Pass " + std::to_string(passes) + " of 100000"), std::string::npos);
  const std::string row = "\n002      " + std::to_string(passes) + " ";
  EXPECT_NE(output.rfind(row), std::string::npos) << output;
}

TEST_F(OrvexTestCommandTest, APortThatCannotBeOpenedIsRefusedWithWhatToDo) {
  ASSERT_TRUE(SettingsFile(folder_.File("Orvex.dat")).WriteSetting("COM2", "/dev/no-such-tty"));
  // The running driver (or a terminal) has COM1, with the lock serial programs take.
  int other = ::open(station_->device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const struct {
    const char* port;
    std::vector<std::string> said;
    const char* not_said;
  } cases[] = {
      {"COM1",
       {"the station port COM1 is held by another program, such as the running driver of this "
        "folder (" +
        station_->device() + "): test from the driver's window"},
       "does not exist"},
      {"COM2",
       {"the station port COM2 maps to /dev/no-such-tty, which does not exist (No such file or "
        "directory)",
        "Orvex --set-port COM2 /dev/serial/by-id/"},
       "held by another program"},
      {"/dev/ttyUSB0",
       {"maps to no device", "Orvex --set-port COM1 /dev/serial/by-id/"},
       "held by another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    std::filesystem::remove(folder_.File("Orvex.out"));
    std::string output;
    EXPECT_EQ(Run({"--test", c.port, "--handhelds", "1"}, &output), 1);
    for (const std::string& text : c.said)
      EXPECT_NE(output.find(text), std::string::npos) << output;
    EXPECT_EQ(output.find(c.not_said), std::string::npos) << output;
    EXPECT_EQ(output.find("Pass 1"), std::string::npos) << output;
  }
  EXPECT_TRUE(station_->DriverFrames().empty());
  ::close(other);
}

}  // namespace
}  // namespace driver
