#include "gateway/core/driver_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "exchange/gbk.h"
#include "gateway/core/log.h"
#include "support/recording_pane.h"

namespace gateway {
namespace {

using exchange::G;

// The console's buttons and the watchdog, with the process side recorded.
class DriverControlTest : public ::testing::Test {
 protected:
  DriverControlTest()
      : folder_(MadeFolder(::testing::TempDir() + "/control-" + std::to_string(::getpid()))),
        log_(folder_ + "/Log", &pane_),
        control_(DriverSite::InFolder(folder_, "Orvex"), log_, 4242) {
    control_.SetProcessHooks({[this](const DriverSite& site, int64_t endpoint, std::string* error) {
                                events_.push_back("launch " + site.executable + " " +
                                                  std::to_string(endpoint));
                                if (!launch_error_.empty()) *error = launch_error_;
                                return launch_error_.empty() ? int64_t{1} : int64_t{-1};
                              },
                              [this](const DriverSite&) { return running_; },
                              [this](const std::vector<pid_t>& pids, const DriverSite&,
                                     std::chrono::milliseconds limit) {
                                std::string line = "end";
                                for (pid_t pid : pids) line += " " + std::to_string(pid);
                                events_.push_back(line + (limit.count() > 0 ? " and wait" : ""));
                              }});
    control_.SetRetireHook(
        [this](pid_t pid) { events_.push_back("retire " + std::to_string(pid)); });
  }
  // The site folder exists, as a gateway's does: its log is written without a warning.
  static std::string MadeFolder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    return folder;
  }
  size_t Launches() const {
    return static_cast<size_t>(std::count_if(
        events_.begin(), events_.end(), [](const auto& e) { return e.rfind("launch ", 0) == 0; }));
  }
  ~DriverControlTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
  testing_support::RecordingPane pane_;
  Logger log_;
  DriverControl control_;
  std::vector<std::string> events_;  // launches, ends and retirements in order
  DriverProcesses running_;
  std::string launch_error_;
};

TEST_F(DriverControlTest, WatchdogLaunchesFromStartEvenWhenClosed) {
  EXPECT_EQ(control_.state(), CommState::kClosed);
  EXPECT_EQ(control_.CloseCaption(), G("关闭通讯"));
  control_.OnWatchdog();
  ASSERT_EQ(events_, (std::vector<std::string>{"launch " + folder_ + "/Orvex 4242"}));
  running_.current = {77};
  control_.OnWatchdog();
  EXPECT_EQ(Launches(), 1u);
}

TEST_F(DriverControlTest, LaunchButtonOpensAndDisablesItself) {
  control_.LaunchClicked();
  EXPECT_EQ(control_.state(), CommState::kOpen);
  EXPECT_FALSE(control_.LaunchEnabled());
  EXPECT_EQ(Launches(), 1u);
}

TEST_F(DriverControlTest, FirstCloseClickStopsRelaunchingSecondCloses) {
  control_.LaunchClicked();
  EXPECT_FALSE(control_.CloseClicked());
  EXPECT_EQ(control_.state(), CommState::kExiting);
  EXPECT_EQ(control_.CloseCaption(), G("退   出"));
  EXPECT_FALSE(log_.ClosingMarkerSet());  // "程序退出" was logged with the end line
  control_.OnWatchdog();
  EXPECT_EQ(Launches(), 1u);
  EXPECT_TRUE(control_.CloseClicked());
  // The launch button brings exiting back to open.
  control_.LaunchClicked();
  EXPECT_EQ(control_.state(), CommState::kOpen);
  EXPECT_EQ(control_.CloseCaption(), G("关闭通讯"));
}

// A driver still running from a driver file that a new version replaced does not count as
// running: the link lets go of it, it is ended (the gateway waits for its ports) and the
// current file is started, once.
TEST_F(DriverControlTest, ADriverOfAReplacedFileIsEndedAndTheCurrentFileStarted) {
  running_.replaced = {51, 52};
  control_.OnWatchdog();
  EXPECT_EQ(events_, (std::vector<std::string>{"retire 51", "retire 52", "end 51 52 and wait",
                                               "launch " + folder_ + "/Orvex 4242"}));
  EXPECT_EQ(pane_.lines,
            (std::vector<std::string>{"开始-------------------",
                                      "通讯程序文件已更新，关闭运行旧文件的通讯程序（进程号 "
                                      "51,52），启动新的通讯程序"}));
  // Once the current one runs, the watchdog leaves it alone.
  events_.clear();
  running_ = {{60}, {}};
  control_.OnWatchdog();
  EXPECT_TRUE(events_.empty());
}

TEST_F(DriverControlTest, DestroyEndsEveryDriverOfTheFolderCurrentOrReplaced) {
  running_ = {{60}, {51}};
  control_.Destroy();
  EXPECT_EQ(events_, (std::vector<std::string>{"end 60 51 and wait"}));
  events_.clear();
  running_ = {};
  control_.Destroy();
  EXPECT_TRUE(events_.empty());
}

TEST_F(DriverControlTest, AFailedLaunchIsLoggedOnceUntilItChanges) {
  launch_error_ = G("通讯程序文件不存在：") + folder_ + "/Orvex";
  for (int tick = 0; tick < 3; ++tick) control_.OnWatchdog();
  EXPECT_EQ(Launches(), 3u);  // tried at every tick
  EXPECT_EQ(pane_.lines,
            (std::vector<std::string>{"开始-------------------", exchange::ToUtf8(launch_error_)}));
}

}  // namespace
}  // namespace gateway
