// The driver's operator login check, answered by the real gateway with the real POS
// substitute on its fixed port.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "support/driver_side.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

using testing_support::DriverSide;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

TEST(OperatorLogin, AcceptedOnlyWhenThePosAcceptsTheCredentials) {
  ProgramFolder folder({"KelmarHand", "possim"});
  pid_t possim = folder.Start("possim", {"--port", "8091"});
  // The gateway is started only after possim has written something to possim.out, taken here as
  // the sign that it is up, so the gateway's login checks can reach it on port 8091.
  ASSERT_TRUE(WaitUntil([&] { return !folder.ReadUtf8Lines("possim.out").empty(); }))
      << "possim did not start";
  folder.WriteConfig({"AutoOpenOrvex=0"});
  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  ASSERT_TRUE(
      WaitUntil([&] { return exchange::IsEndpointAlive(folder.path(), std::to_string(gateway)); }));
  DriverSide driver(folder, gateway);
  driver.Announce();
  // Logins are posted only once the gateway's log names this driver's endpoint, meaning its
  // handshake has bound it.
  ASSERT_TRUE(WaitUntil([&] {
    return folder.GatewayLogUtf8().find("端点:" + std::to_string(driver.endpoint())) !=
           std::string::npos;
  }));

  struct Case {
    const char* name;
    std::string line;  // operator code in 5 columns, then the password
    std::string verdict;
  } cases[] = {
      {"right password", "A001 123456", "1"},
      {"short login", "01   123456", "1"},
      {"wrong password", "A001 1234567", "0"},
      {"unknown operator", "Z999 123456", "0"},
      {"empty file", "", "0"},
  };
  int answers = 0;
  for (const auto& c : cases) {
    // The empty case writes no line at all, so the gateway reads an empty DL.TXT and must refuse.
    folder.WriteUtf8Lines("TXT/DL.TXT", c.line.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.line});
    driver.Post({exchange::kWmLink, 0, exchange::kLinkLogin});
    // The expected count grows by one per case, so each wait ends on this case's answer and not an
    // earlier one.
    ++answers;
    ASSERT_TRUE(WaitUntil([&] { return driver.login_answers() == answers; })) << c.name;
    EXPECT_EQ(folder.ReadUtf8Lines("TXT/DL.TXT"), std::vector<std::string>{c.verdict}) << c.name;
  }
  // The password "1234567" also contains "123456", so this covers every case.
  EXPECT_EQ(folder.GatewayLogUtf8().find("123456"), std::string::npos);
  folder.Stop(possim);
}

}  // namespace
