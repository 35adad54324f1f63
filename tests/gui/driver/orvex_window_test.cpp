// The real Orvex with and without a display: with one the window takes the gateway's
// WM_LINK 12 (the headless driver only notes it in its log), and either way the driver
// serves the link and ends cleanly on the gateway's WM_CLOSE.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "support/program_folder.h"

namespace {

using testing_support::ProgramFolder;

// Sets or removes environment variables for the programs started meanwhile.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct DisplayCase {
  const char* name;
  const char* platform;  // QT_QPA_PLATFORM for the driver; null: none
  bool notes_no_window;  // the log says the download page could not be shown
};

class OrvexWindowTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(OrvexWindowTest, ServesTheLinkAndEndsOnTheGatewaysClose) {
  const DisplayCase& c = GetParam();
  ScopedEnvironment environment;
  environment.Set("QT_QPA_PLATFORM", c.platform);
  environment.Set("DISPLAY", nullptr);
  environment.Set("WAYLAND_DISPLAY", nullptr);

  ProgramFolder folder({"Orvex"});
  std::string error;
  // The gateway is this test process: the driver takes WM_CLOSE only from its gateway.
  auto gateway = exchange::LinkEndpoint::Bind(folder.path(), std::to_string(::getpid()), &error);
  ASSERT_TRUE(gateway) << error;
  const pid_t driver = folder.Start("Orvex", {std::to_string(::getpid())});
  auto handshake = gateway->Wait(10000);
  ASSERT_TRUE(handshake);
  EXPECT_EQ(*handshake, (exchange::LinkMessage{exchange::kWmLink, driver, driver}));

  ASSERT_TRUE(exchange::PostLinkMessage(folder.path(), driver,
                                        {exchange::kWmLink, 0, exchange::kLinkShowDownload}));
  ASSERT_TRUE(exchange::PostLinkMessage(folder.path(), driver,
                                        {exchange::kWmLink, 0, exchange::kLinkLogin}));
  ::usleep(500 * 1000);
  ASSERT_TRUE(folder.IsRunning(driver));
  ASSERT_TRUE(exchange::PostLinkMessage(folder.path(), driver, {exchange::kWmClose, 0, 0}));
  const int status = folder.WaitExit(driver, 15000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string log;
  exchange::ReadFile(folder.File("Orvex.txt"), log);
  EXPECT_EQ(log.find(exchange::G("本驱动无窗口")) != std::string::npos, c.notes_no_window) << log;
  // The driver asks its gateway to close on the way out.
  bool close_asked = false;
  while (auto message = gateway->Wait(1000))
    if (message->msg == exchange::kWmClose) close_asked = true;
  EXPECT_TRUE(close_asked);
}

INSTANTIATE_TEST_SUITE_P(Display, OrvexWindowTest,
                         ::testing::Values(DisplayCase{"Offscreen", "offscreen", false},
                                           DisplayCase{"None", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
