#include "gateway/core/driver_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "exchange/gbk.h"
#include "gateway/core/log.h"

namespace gateway {
namespace {

using exchange::G;

// The console's buttons and the watchdog, with the process side recorded.
class DriverControlTest : public ::testing::Test {
 protected:
  DriverControlTest()
      : folder_(::testing::TempDir() + "/control-" + std::to_string(::getpid())),
        log_(folder_ + "/Log", nullptr),
        control_(folder_, "Orvex", log_, 4242) {
    control_.SetProcessHooks(
        [this](const std::string& exe, int64_t endpoint) {
          launches_.push_back(exe + " " + std::to_string(endpoint));
          return int64_t{1};
        },
        [this](const std::string&) { return running_; });
  }
  ~DriverControlTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
  Logger log_;
  DriverControl control_;
  std::vector<std::string> launches_;
  bool running_ = false;
};

TEST_F(DriverControlTest, WatchdogLaunchesFromStartEvenWhenClosed) {
  EXPECT_EQ(control_.state(), CommState::kClosed);
  EXPECT_EQ(control_.CloseCaption(), G("关闭通讯"));
  control_.OnWatchdog();
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0], folder_ + "/Orvex 4242");
  running_ = true;
  control_.OnWatchdog();
  EXPECT_EQ(launches_.size(), 1u);
}

TEST_F(DriverControlTest, LaunchButtonOpensAndDisablesItself) {
  control_.LaunchClicked();
  EXPECT_EQ(control_.state(), CommState::kOpen);
  EXPECT_FALSE(control_.LaunchEnabled());
  EXPECT_EQ(launches_.size(), 1u);
}

TEST_F(DriverControlTest, FirstCloseClickStopsRelaunchingSecondCloses) {
  control_.LaunchClicked();
  EXPECT_FALSE(control_.CloseClicked());
  EXPECT_EQ(control_.state(), CommState::kExiting);
  EXPECT_EQ(control_.CloseCaption(), G("退   出"));
  EXPECT_FALSE(log_.ClosingMarkerSet());  // "程序退出" was logged with the end line
  control_.OnWatchdog();
  EXPECT_EQ(launches_.size(), 1u);
  EXPECT_TRUE(control_.CloseClicked());
  // The launch button brings exiting back to open.
  control_.LaunchClicked();
  EXPECT_EQ(control_.state(), CommState::kOpen);
  EXPECT_EQ(control_.CloseCaption(), G("关闭通讯"));
}

}  // namespace
}  // namespace gateway
