// Whether the programs may open a window: a named platform, a Wayland socket or an X server
// that accepts a connection; a display that is named but gone counts as none, so the
// programs run without a window instead of being ended by Qt.
#include "exchange/display.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace exchange {
namespace {

// A listening Unix socket at `path` (a leading '\0' makes it abstract).
int ListenUnix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << path;
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

// A listening TCP socket on 127.0.0.1 and a free port; returns the port.
int ListenTcp(int* fd) {
  *fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(*fd, 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(*fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      if (value != nullptr) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
    for (const char* name : kNames) {
      if (saved_.count(name))
        ::setenv(name, saved_[name].c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  void Set(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::optional<std::string> Problem() {
    std::string reason;
    if (DisplayAvailable(&reason)) return std::nullopt;
    return reason;
  }

  static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                           "XDG_RUNTIME_DIR"};
  std::map<std::string, std::string> saved_;
  std::vector<int> fds_;
};

TEST_F(DisplayTest, ANamedPlatformOrAReachableDisplayAllowsAWindow) {
  // An X server on an abstract socket of its own number, one on TCP, a Wayland socket.
  const std::string x_number = std::to_string(40000 + ::getpid() % 20000);
  fds_.push_back(ListenUnix(std::string(1, '\0') + "/tmp/.X11-unix/X" + x_number));
  int tcp = -1;
  const int port = ListenTcp(&tcp);
  fds_.push_back(tcp);
  const std::string runtime = ::testing::TempDir() + "display-" + std::to_string(::getpid());
  std::filesystem::create_directories(runtime);
  fds_.push_back(ListenUnix(runtime + "/wayland-7"));

  const std::map<std::string, std::string> reachable[] = {
      {{"QT_QPA_PLATFORM", "offscreen"}},
      {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":1"}},
      {{"DISPLAY", ":" + x_number}},
      {{"DISPLAY", "unix:" + x_number + ".0"}},
      {{"DISPLAY", "127.0.0.1:" + std::to_string(port - 6000)}},
      {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", runtime}},
      {{"WAYLAND_DISPLAY", runtime + "/wayland-7"}},
      {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + x_number}},
  };
  for (const auto& values : reachable) {
    Set(values);
    EXPECT_EQ(Problem(), std::nullopt) << values.begin()->first << "=" << values.begin()->second;
  }
  std::filesystem::remove_all(runtime);
}

TEST_F(DisplayTest, NoDisplayOrOneThatIsGoneMeansNoWindow) {
  EXPECT_NE(Problem().value_or("").find("no display"), std::string::npos);
  const std::map<std::string, std::string> gone[] = {
      {{"DISPLAY", ":59999"}},
      {{"DISPLAY", "nonsense"}},
      {{"DISPLAY", "127.0.0.1:1"}},  // nothing listens on 6001 here
      {{"WAYLAND_DISPLAY", "wayland-gone"}, {"XDG_RUNTIME_DIR", "/nonexistent"}},
      {{"WAYLAND_DISPLAY", "wayland-0"}},  // no runtime folder to look in
      {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":59999"}},
  };
  for (const auto& values : gone) {
    Set(values);
    std::optional<std::string> problem = Problem();
    ASSERT_TRUE(problem) << values.begin()->first << "=" << values.begin()->second;
    EXPECT_NE(problem->find("cannot be reached"), std::string::npos) << *problem;
  }
}

}  // namespace
}  // namespace exchange
