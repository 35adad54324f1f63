// The real gateway, run headless in a temporary program folder, with the test acting as the
// radio driver through the driver's own link code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "support/driver_side.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

using exchange::G;
using testing_support::DriverSide;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;
using namespace std::chrono_literals;

std::vector<std::string> Utf8(const exchange::Lines& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(exchange::ToUtf8(line));
  return out;
}

class GatewayLinkTest : public ::testing::Test {
 protected:
  GatewayLinkTest() : folder_({"KelmarHand"}) {}

  // Starts the gateway and waits until its endpoint is up.
  void StartGateway() {
    folder_.WriteConfig({"AutoOpenOrvex=0"});
    gateway_ = folder_.Start("KelmarHand", {"--headless"});
    ASSERT_TRUE(WaitUntil(
        [&] { return exchange::IsEndpointAlive(folder_.path(), std::to_string(gateway_)); }));
  }
  // A driver side bound to the gateway, handshake done.
  std::unique_ptr<DriverSide> Connect(int64_t own) {
    auto side = std::make_unique<DriverSide>(folder_.path(), own, gateway_);
    side->link().Announce();
    EXPECT_TRUE(WaitUntil([&] {
      return folder_.GatewayLogUtf8().find("端点:" + std::to_string(own)) != std::string::npos;
    }));
    return side;
  }

  ProgramFolder folder_;
  pid_t gateway_ = -1;
};

TEST_F(GatewayLinkTest, AnswersRequestsThroughFilesAndTheLink) {
  StartGateway();
  auto driver = Connect(910001);

  exchange::Lines reply = driver->operate().Exchange(3, {"XGMM 007"});
  EXPECT_EQ(Utf8(reply), (std::vector<std::string>{"不允许修改密码！"}));
  std::string raw;
  ASSERT_TRUE(exchange::ReadFile(folder_.File("TXT/R3.TXT"), raw));
  EXPECT_EQ(raw, "XGMM 007\r\n" + G("不允许修改密码！") + "\r\n");

  struct stat info;
  ASSERT_EQ(::stat(folder_.File("TXT/T3.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // a request may carry a password

  reply = driver->operate().Exchange(3, {"ABCD 001", G("第一行"), "second"});
  EXPECT_EQ(Utf8(reply), (std::vector<std::string>{"第一行", "second", "收到,程序未处理！"}));

  std::string log = folder_.GatewayLogUtf8();
  EXPECT_NE(log.find("    T1-BEGIN---\r\n"), std::string::npos);
  EXPECT_NE(log.find("    收到,程序未处理：ABCD\r\n"), std::string::npos);
}

TEST_F(GatewayLinkTest, EchoesThePing) {
  StartGateway();
  auto driver = Connect(910002);
  EXPECT_TRUE(driver->operate().Ping());
}

TEST_F(GatewayLinkTest, RefusesTheOperatorLoginAndRemovesThePassword) {
  StartGateway();
  auto driver = Connect(910003);
  folder_.WriteUtf8Lines("TXT/DL.TXT", {"001  secret99"});
  exchange::PostLinkMessage(folder_.path(), gateway_, {exchange::kWmLink, 0, exchange::kLinkLogin});
  ASSERT_TRUE(WaitUntil([&] { return driver->login_answers() == 1; }));
  std::string raw;
  ASSERT_TRUE(exchange::ReadFile(folder_.File("TXT/DL.TXT"), raw));
  EXPECT_EQ(raw, "0\r\n");
  struct stat info;
  ASSERT_EQ(::stat(folder_.File("TXT/DL.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_.GatewayLogUtf8().find("secret99"), std::string::npos);
}

TEST_F(GatewayLinkTest, MissingRequestFileGetsNoReplyAndNothingBreaks) {
  StartGateway();
  auto driver = Connect(910004);
  exchange::PostLinkMessage(folder_.path(), gateway_, {exchange::kWmLink, 0, 7});
  exchange::Lines reply;
  EXPECT_FALSE(driver->operate().AwaitReply("XGMM 007", reply, 500ms));
  std::string content;
  EXPECT_FALSE(exchange::ReadFile(folder_.File("TXT/R7.TXT"), content));
  EXPECT_NE(folder_.GatewayLogUtf8().find("读取请求文件失败："), std::string::npos);
  EXPECT_TRUE(driver->operate().Ping());
}

TEST_F(GatewayLinkTest, FirstMessageBindsWhateverItsCode) {
  StartGateway();
  // A ping before the handshake binds the gateway to endpoint 11; the handshake that follows
  // is then a request of a slot that has no file, and replies never reach this driver.
  DriverSide driver(folder_.path(), 910005, gateway_);
  exchange::PostLinkMessage(folder_.path(), gateway_, {exchange::kWmLink, 0, exchange::kLinkPing});
  ASSERT_TRUE(
      WaitUntil([&] { return folder_.GatewayLogUtf8().find("端点:11") != std::string::npos; }));
  driver.link().Announce();
  EXPECT_FALSE(driver.operate().Ping(300ms));
}

TEST_F(GatewayLinkTest, GarbageOnTheSocketIsDropped) {
  StartGateway();
  auto driver = Connect(910006);
  for (int i = 0; i < 2000; ++i) {
    exchange::PostLinkMessage(folder_.path(), gateway_, {4242, i, -i});  // unknown codes
  }
  // A ping posted while the flood still fills the gateway's queue is lost like the flood's
  // own overflow; once the queue drains the gateway answers again.
  EXPECT_TRUE(WaitUntil([&] { return driver->operate().Ping(200ms); }));
  EXPECT_EQ(Utf8(driver->operate().Exchange(2, {"XGMM 001"})),
            (std::vector<std::string>{"不允许修改密码！"}));
  EXPECT_TRUE(folder_.IsRunning(gateway_));
}

TEST_F(GatewayLinkTest, CloseFromTheDriverClosesTheGateway) {
  StartGateway();
  auto driver = Connect(910007);
  driver->link().RequestGatewayClose();
  int status = folder_.WaitExit(gateway_, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = folder_.GatewayLogUtf8();
  EXPECT_NE(log.find("    ===CLOSE===\r\n"), std::string::npos);
  EXPECT_NE(log.find("    ===程序退出===\r\n"), std::string::npos);
  // The driver side was asked to close in turn.
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& message : driver->Received())
      if (message.msg == exchange::kWmClose) return true;
    return false;
  }));
}

TEST_F(GatewayLinkTest, MissingConfigurationEndsTheGateway) {
  pid_t gateway = folder_.Start("KelmarHand", {"--headless"});
  int status = folder_.WaitExit(gateway, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The message names the path where the gateway looked for the file.
  EXPECT_NE(folder_.GatewayLogUtf8().find("    未发现KelmarHand.ini配置文件! " +
                                          folder_.File("KelmarHand.ini") + "\r\n"),
            std::string::npos)
      << folder_.GatewayLogUtf8();
}

}  // namespace
