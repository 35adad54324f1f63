// The real gateway, run headless in a temporary program folder, with a driverprobe process
// (the driver's own link code) installed as the folder's driver acting as the radio driver.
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

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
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
  bool Bound(const DriverSide& driver) {
    return folder_.GatewayLogUtf8().find("端点:" + std::to_string(driver.endpoint())) !=
           std::string::npos;
  }
  // A driver side bound to the gateway, handshake done.
  std::unique_ptr<DriverSide> Connect() {
    auto side = std::make_unique<DriverSide>(folder_, gateway_);
    side->Announce();
    EXPECT_TRUE(WaitUntil([&] { return Bound(*side); }));
    return side;
  }
  // Posts from this test process, a program on the link that is not the driver.
  void PostAsStranger(const exchange::LinkMessage& message) {
    exchange::PostLinkMessage(folder_.path(), gateway_, message);
  }

  ProgramFolder folder_;
  pid_t gateway_ = -1;
};

TEST_F(GatewayLinkTest, AnswersRequestsThroughFilesAndTheLink) {
  StartGateway();
  auto driver = Connect();

  exchange::Lines reply = driver->Exchange(3, {"XGMM 007"});
  EXPECT_EQ(Utf8(reply), (std::vector<std::string>{"不允许修改密码！"}));
  std::string raw;
  ASSERT_TRUE(exchange::ReadFile(folder_.File("TXT/R3.TXT"), raw));
  EXPECT_EQ(raw, "XGMM 007\r\n" + G("不允许修改密码！") + "\r\n");

  struct stat info;
  ASSERT_EQ(::stat(folder_.File("TXT/T3.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // a request may carry a password

  reply = driver->Exchange(3, {"ABCD 001", G("第一行"), "second"});
  EXPECT_EQ(Utf8(reply), (std::vector<std::string>{"第一行", "second", "收到,程序未处理！"}));

  std::string log = folder_.GatewayLogUtf8();
  EXPECT_NE(log.find("    T1-BEGIN---\r\n"), std::string::npos);
  EXPECT_NE(log.find("    收到,程序未处理：ABCD\r\n"), std::string::npos);
}

TEST_F(GatewayLinkTest, EchoesThePing) {
  StartGateway();
  auto driver = Connect();
  EXPECT_TRUE(driver->Ping());
}

TEST_F(GatewayLinkTest, RefusesTheOperatorLoginAndRemovesThePassword) {
  StartGateway();
  auto driver = Connect();
  folder_.WriteUtf8Lines("TXT/DL.TXT", {"001  secret99"});
  driver->Post({exchange::kWmLink, 0, exchange::kLinkLogin});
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
  auto driver = Connect();
  driver->Post({exchange::kWmLink, 0, 7});
  exchange::Lines reply;
  EXPECT_FALSE(driver->AwaitReply("XGMM 007", reply, 500ms));
  std::string content;
  EXPECT_FALSE(exchange::ReadFile(folder_.File("TXT/R7.TXT"), content));
  EXPECT_TRUE(WaitUntil(
      [&] { return folder_.GatewayLogUtf8().find("读取请求文件失败：") != std::string::npos; }));
  EXPECT_TRUE(driver->Ping());
}

TEST_F(GatewayLinkTest, OnlyAHandshakeOfTheFoldersDriverBinds) {
  StartGateway();
  // This test process is no driver: its handshake (its own pid in both values, from its own
  // endpoint) does not bind, nor does a driver's ping before its handshake.
  std::string error;
  auto stranger = exchange::LinkEndpoint::Bind(folder_.path(), std::to_string(::getpid()), &error);
  ASSERT_TRUE(stranger) << error;
  PostAsStranger({exchange::kWmLink, ::getpid(), ::getpid()});
  DriverSide driver(folder_, gateway_);
  EXPECT_FALSE(driver.Ping(300ms));
  driver.Announce();
  ASSERT_TRUE(WaitUntil([&] { return Bound(driver); }));
  EXPECT_TRUE(driver.Ping());
  std::string log = folder_.GatewayLogUtf8();
  EXPECT_EQ(Count(log, "端点:"), 1u) << log;
  EXPECT_NE(log.find("忽略非通讯程序的消息，发送进程:" + std::to_string(::getpid())),
            std::string::npos);
}

TEST_F(GatewayLinkTest, AnotherProgramCannotReplayARequestOrCloseTheGateway) {
  StartGateway();
  auto driver = Connect();
  ASSERT_EQ(Utf8(driver->Exchange(6, {"ABCD 001", "order"})).back(), "收到,程序未处理！");

  // A second copy of the driver program, not bound, and this test process post the slot's
  // number again, a second handshake and WM_CLOSE; none of it is acted on.
  DriverSide second(folder_, gateway_);
  for (int i = 0; i < 3; ++i) {
    second.Post({exchange::kWmLink, 0, 6});
    PostAsStranger({exchange::kWmLink, 0, 6});
  }
  second.Announce();
  second.Post({exchange::kWmClose, 0, 0});
  PostAsStranger({exchange::kWmClose, 0, 0});
  EXPECT_TRUE(driver->Ping());  // answered after everything posted before it
  EXPECT_FALSE(second.Ping(300ms));

  std::string log = folder_.GatewayLogUtf8();
  EXPECT_EQ(Count(log, "T1-BEGIN---"), 1u) << log;
  // Logged once per sender.
  EXPECT_EQ(Count(log, "发送进程:" + std::to_string(second.endpoint()) + " "), 1u) << log;
  EXPECT_EQ(Count(log, "发送进程:" + std::to_string(::getpid()) + " "), 1u) << log;
  EXPECT_TRUE(folder_.IsRunning(gateway_));
}

TEST_F(GatewayLinkTest, ARequestOfASlotBeyondEightIsNotExecuted) {
  StartGateway();
  auto driver = Connect();
  folder_.WriteUtf8Lines("TXT/T9.TXT", {"ABCD 009"});
  driver->Post({exchange::kWmLink, 0, 9});
  EXPECT_TRUE(driver->Ping());
  std::string log = folder_.GatewayLogUtf8();
  EXPECT_EQ(log.find("T1-BEGIN---"), std::string::npos);
  EXPECT_NE(log.find("忽略通道号超出1-8的请求：9"), std::string::npos);
  std::string content;
  EXPECT_FALSE(exchange::ReadFile(folder_.File("TXT/R9.TXT"), content));
}

TEST_F(GatewayLinkTest, ARelaunchedDriverBindsOnceTheBoundOneIsGone) {
  StartGateway();
  auto first = Connect();
  // While the bound driver lives, another copy's handshake does not take the gateway over.
  auto second = std::make_unique<DriverSide>(folder_, gateway_);
  second->Announce();
  EXPECT_FALSE(second->Ping(300ms));

  first->Kill();  // as a crash; the watchdog would start the next one
  second.reset();
  DriverSide relaunched(folder_, gateway_);
  relaunched.Announce();
  ASSERT_TRUE(WaitUntil([&] {
    return folder_.GatewayLogUtf8().find("通讯程序已重新连接，端点:" +
                                         std::to_string(relaunched.endpoint())) !=
           std::string::npos;
  }));
  EXPECT_EQ(Utf8(relaunched.Exchange(2, {"XGMM 001"})),
            (std::vector<std::string>{"不允许修改密码！"}));
}

TEST_F(GatewayLinkTest, GarbageOnTheSocketIsDropped) {
  StartGateway();
  auto driver = Connect();
  for (int i = 0; i < 2000; ++i) PostAsStranger({4242, i, -i});  // unknown codes
  // A ping posted while the flood still fills the gateway's queue is lost like the flood's
  // own overflow; once the queue drains the gateway answers again.
  EXPECT_TRUE(WaitUntil([&] { return driver->Ping(200ms); }));
  EXPECT_EQ(Utf8(driver->Exchange(2, {"XGMM 001"})),
            (std::vector<std::string>{"不允许修改密码！"}));
  EXPECT_TRUE(folder_.IsRunning(gateway_));
  EXPECT_EQ(Count(folder_.GatewayLogUtf8(), "忽略非通讯程序的消息"), 1u);
}

TEST_F(GatewayLinkTest, CloseFromTheDriverClosesTheGateway) {
  StartGateway();
  auto driver = Connect();
  driver->RequestGatewayClose();
  int status = folder_.WaitExit(gateway_, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = folder_.GatewayLogUtf8();
  EXPECT_NE(log.find("    ===CLOSE===\r\n"), std::string::npos);
  EXPECT_NE(log.find("    ===程序退出===\r\n"), std::string::npos);
  // The driver side was asked to close in turn.
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& message : driver->Received())
      if (message.msg == exchange::kWmClose && message.sender == gateway_) return true;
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
