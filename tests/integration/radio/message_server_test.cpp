// The network message server of the real Orvex (started as the gateway starts it): a line
// that begins with a handheld number makes the driver announce waiting messages to that
// handheld (control frame 3 instead of the poll); garbage, an overlong line, a silent or
// idle client and too many connections change nothing else and hold nothing up; a port in
// use is logged once and the driver polls on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "driver/admin/message_server.h"
#include "driver/admin/settings_file.h"
#include "exchange/gbk.h"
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

// Each test runs as a process of its own, possibly beside the others: each its own port.
const int kPort = 20000 + ::getpid() % 20000;

// A client connection to the driver's server; -1 when it could not connect.
int Connect() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server closed the connection
    at += static_cast<size_t>(n);
  }
}

// True when the server closed the connection within `limit_ms`.
bool ClosedByServer(int fd, int limit_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, limit_ms) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST(MessageServerOptionsTest, LoopbackUnlessTheSettingsNameAnotherAddress) {
  ProgramFolder folder;
  SettingsFile settings(folder.File("Orvex.dat"));
  std::vector<std::string> complaints;
  auto read = [&] {
    complaints.clear();
    return ReadMessageServerOptions(
        settings, [&](const std::string& text) { complaints.push_back(exchange::ToUtf8(text)); });
  };
  MessageServerOptions options = read();  // no settings file
  EXPECT_EQ(options.address, QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(options.port, 6701);
  EXPECT_EQ(options.idle_ms, 30000);
  EXPECT_TRUE(complaints.empty());

  const struct {
    const char* address;
    const char* port;
    const char* idle;
    const char* expected_address;
    int expected_port, expected_idle_ms;
    size_t complaints;
  } cases[] = {
      {"192.168.1.20", "7000", "5", "192.168.1.20", 7000, 5000, 0},
      {" 0.0.0.0 ", "", "", "0.0.0.0", 6701, 30000, 0},
      {"", "6702", "", "127.0.0.1", 6702, 30000, 0},
      {"example.com", "70000", "0", "127.0.0.1", 6701, 30000, 3},
      {"127.0.0.1; rm", "-1", "9x", "127.0.0.1", 6701, 30000, 3},
  };
  for (const auto& c : cases) {
    settings.WriteSetting(exchange::G("网络消息地址"), c.address);
    settings.WriteSetting(exchange::G("网络消息端口"), c.port);
    settings.WriteSetting(exchange::G("网络消息空闲时间"), c.idle);
    options = read();
    EXPECT_EQ(options.address, QHostAddress(QString(c.expected_address))) << c.address;
    EXPECT_EQ(options.port, c.expected_port) << c.port;
    EXPECT_EQ(options.idle_ms, c.expected_idle_ms) << c.idle;
    EXPECT_EQ(complaints.size(), c.complaints) << c.address;
  }
}

class MessageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    gateway_ = exchange::LinkEndpoint::Bind(folder_.path(), "4242", &error);
    ASSERT_TRUE(gateway_) << error;
    station_ = SimStation::Create("COM1", &error);
    ASSERT_TRUE(station_) << error;
    for (uint8_t handheld : {1, 2, 3}) station_->AddHandheld(handheld);
    station_->Start();
    SettingsFile settings(folder_.File("Orvex.dat"));
    ASSERT_TRUE(settings.WriteSetting("COM1", station_->device()));
    ASSERT_TRUE(settings.WriteSetting(exchange::G("网络消息端口"), std::to_string(kPort)));
    ASSERT_TRUE(settings.WriteSetting(exchange::G("网络消息空闲时间"), "1"));
    folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1"});
    folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "002 1", "003 1"});
  }
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    if (driver_ > 0) folder_.Stop(driver_);
    station_->Stop();
  }
  void StartDriver() {
    driver_ = folder_.Start("Orvex", {"4242"});
    ASSERT_TRUE(WaitUntil([&] { return Polls(1) > 0; })) << "Orvex does not poll";
  }
  // A client that stays open until the test ends.
  int Client() {
    int fd = -1;
    WaitUntil([&] { return (fd = Connect()) >= 0; });
    if (fd >= 0) clients_.push_back(fd);
    return fd;
  }
  size_t Frames(const Bytes& frame) {
    auto frames = station_->DriverFrames();
    return static_cast<size_t>(std::count(frames.begin(), frames.end(), frame));
  }
  size_t Polls(uint8_t handheld) { return Frames(ControlFrame(handheld, kCodePoll)); }
  size_t Announcements(uint8_t handheld) {
    return Frames(ControlFrame(handheld, kCodeMessagesWaiting));
  }
  // Waits until every handheld was polled `turns` more times: anything counted before
  // has been announced by then.
  void WaitTurns(int turns) {
    size_t before = Polls(3);
    ASSERT_TRUE(WaitUntil([&] { return Polls(3) >= before + turns; }));
  }
  int LogLines(const std::string& text) {
    auto lines = folder_.ReadUtf8Lines("Orvex.txt");
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }

  ProgramFolder folder_{{"Orvex"}};
  std::unique_ptr<exchange::LinkEndpoint> gateway_;
  std::unique_ptr<SimStation> station_;
  std::vector<int> clients_;
  pid_t driver_ = -1;
};

TEST_F(MessageServerTest, AMessageLineAnnouncesWaitingMessagesAndGarbageDoesNothing) {
  StartDriver();
  int client = Client();
  ASSERT_GE(client, 0);
  // Garbage first: no number, a number of no handheld, an empty line, binary bytes.
  SendAll(client, std::string("hello\n999 nobody\n\r\n\x00\xff\x01\x80\n 9x\n", 24));
  WaitTurns(3);
  EXPECT_EQ(Announcements(1) + Announcements(2) + Announcements(3), 0u);

  EXPECT_EQ(LogLines("网络消息服务在"), 0) << "a warning about the loopback address";

  // A message for 002 (CR LF ends it as well), on the same connection.
  SendAll(client, "002 please come to the bar\r\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(2) >= 1; }));
  WaitTurns(3);
  EXPECT_EQ(Announcements(2), 1u) << "one message is announced once";
  EXPECT_EQ(Announcements(1) + Announcements(3), 0u);

  // A sender that writes one text without a line end and closes: it counts at the close.
  int once = Connect();
  ASSERT_GE(once, 0);
  SendAll(once, "003 table 12 wants the bill");
  ::shutdown(once, SHUT_WR);
  EXPECT_TRUE(WaitUntil([&] { return Announcements(3) >= 1; }));
  EXPECT_TRUE(ClosedByServer(once, 5000));
  ::close(once);
}

TEST_F(MessageServerTest, AnOverlongLineClosesItsConnectionUncounted) {
  StartDriver();
  int client = Client();
  ASSERT_GE(client, 0);
  SendAll(client, "001" + std::string(100000, 'x'));
  EXPECT_TRUE(ClosedByServer(client, 5000)) << "an overlong line keeps its connection";
  WaitTurns(3);
  EXPECT_EQ(Announcements(1), 0u);
  // The server goes on serving others.
  int next = Client();
  SendAll(next, "001 after the flood\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(1) >= 1; }));
}

TEST_F(MessageServerTest, ASilentClientHoldsNothingUpAndIsClosedWhenIdle) {
  StartDriver();
  int silent = Client();
  ASSERT_GE(silent, 0);
  SendAll(silent, "002");  // half a message, then nothing
  // Meanwhile polling goes on and another client is served at once.
  WaitTurns(3);
  int other = Client();
  SendAll(other, "001 hello\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(1) >= 1; }));
  // After the idle time (1 s here) the silent one is closed; its unfinished line is dropped.
  EXPECT_TRUE(ClosedByServer(silent, 5000)) << "an idle client is not closed";
  WaitTurns(3);
  EXPECT_EQ(Announcements(2), 0u);
}

TEST_F(MessageServerTest, AFloodingClientHoldsNothingUp) {
  StartDriver();
  int flood = Client();
  ASSERT_GE(flood, 0);
  std::atomic<bool> stop{false};
  std::atomic<size_t> sent{0};
  std::thread flooder([&] {
    std::string burst;
    for (int i = 0; i < 200; ++i) burst += "001 again and again\n";
    while (!stop) {
      ssize_t n = ::send(flood, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) break;
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // While it floods, every handheld is polled or announced in turn and another client is
  // served.
  EXPECT_TRUE(WaitUntil([&] { return Announcements(1) >= 3; }));
  WaitTurns(3);
  int other = Client();
  SendAll(other, "002 through the flood\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(2) >= 1; }));
  stop = true;
  flooder.join();
  EXPECT_GT(sent.load(), 100000u) << "the flood did not flood";
  EXPECT_EQ(Announcements(3), 0u);
}

TEST_F(MessageServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  StartDriver();
  std::vector<int> held;
  for (int i = 0; i < 16; ++i) held.push_back(Client());
  int extra = Client();
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ClosedByServer(extra, 3000)) << "a 17th connection is kept";
  // The connections held are served, and a freed place is taken again.
  SendAll(held[15], "003 still served\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(3) >= 1; }));
  ::shutdown(held[0], SHUT_RDWR);
  ASSERT_TRUE(ClosedByServer(held[0], 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server sees the close
  int again = Client();
  SendAll(again, "001 a freed place\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(1) >= 1; }));
}

// Clients that only send bare line ends (or blanks) now and then, within the idle time,
// are closed when idle all the same: they cannot hold every place for good.
TEST_F(MessageServerTest, BareLineEndsDoNotKeepAConnection) {
  StartDriver();
  std::vector<int> held;
  for (int i = 0; i < 16; ++i) held.push_back(Client());
  std::vector<bool> closed(held.size(), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  size_t still_open = held.size();
  while (still_open > 0 && std::chrono::steady_clock::now() < deadline) {
    for (size_t i = 0; i < held.size(); ++i) {
      if (closed[i]) continue;
      SendAll(held[i], i % 2 == 0 ? "\n" : " \r\n");  // every 300 ms, the idle time is 1 s
      if (ClosedByServer(held[i], 0)) {
        closed[i] = true;
        --still_open;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_EQ(still_open, 0u) << "connections sending only line ends are kept";
  // The places are free again for a client with a message.
  int next = Client();
  SendAll(next, "001 a place again\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(1) >= 1; }));
}

// Listening on every interface lets any computer of the network send to the handhelds:
// the driver says so in its error log and where its start is read.
TEST_F(MessageServerTest, ListeningBeyondThisComputerIsWarnedAbout) {
  SettingsFile settings(folder_.File("Orvex.dat"));
  ASSERT_TRUE(settings.WriteSetting(exchange::G("网络消息地址"), "0.0.0.0"));
  StartDriver();
  const std::string warning =
      "警告: 网络消息服务在所有网络接口上监听 (0.0.0.0:" + std::to_string(kPort) +
      "), 网络上的任何计算机都能向手持机发送消息";
  EXPECT_TRUE(WaitUntil([&] { return LogLines(warning) == 1; }));
  std::string out;
  exchange::ReadFile(folder_.File("Orvex.out"), out);
  EXPECT_NE(out.find("Orvex: " + warning), std::string::npos) << out;
  // It still serves over loopback.
  int client = Client();
  SendAll(client, "002 hello\n");
  EXPECT_TRUE(WaitUntil([&] { return Announcements(2) >= 1; }));
}

TEST_F(MessageServerTest, APortInUseIsLoggedOnceAndTheDriverPollsOn) {
  int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;  // the connections of the tests before may linger in TIME_WAIT
  ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  StartDriver();
  EXPECT_TRUE(WaitUntil(
      [&] { return LogLines("网络消息服务不能监听 127.0.0.1:" + std::to_string(kPort)) > 0; }));
  WaitTurns(3);
  EXPECT_EQ(LogLines("网络消息服务不能监听"), 1);
  ::close(taken);
}

}  // namespace
}  // namespace driver
