/*
 * Exercises the link between processes: a message of three 64-bit integers travels as one 24-byte
 * datagram to a named Unix socket in the folder LinkFolder derives. Bind creates an endpoint,
 * PostLinkMessage sends to one by number, and Wait or Receive take messages off it. The tests
 * cover the encoding, the 0700 folder, the kernel-given sender, size checks and endpoint takeover.
 */
#include "exchange/link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace exchange {
namespace {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/link-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Sends raw bytes to an endpoint, as a stranger on the machine might.
  void SendRaw(const std::string& name, const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = LinkFolder(folder_) + "/" + name;
    std::strcpy(address.sun_path, path.c_str());
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address);
    ::close(fd);
  }

  std::string folder_;
};

TEST_F(LinkTest, EncodesThreeLittleEndianIntegers) {
  std::string datagram = EncodeLinkMessage({kWmLink, 0, 3});
  ASSERT_EQ(datagram.size(), 24u);
  // Each field takes 8 bytes, lowest byte first, so lparam 3 becomes 03 and seven zero bytes at
  // offsets 16 to 23.
  EXPECT_EQ(datagram.substr(0, 8), std::string("\x00\x05\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(datagram.substr(16, 8), std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8));
  // Negative values and values wider than 32 bits survive the round trip, and 23 bytes decode to
  // nothing.
  EXPECT_EQ(DecodeLinkMessage(EncodeLinkMessage({-1, 1LL << 40, 7})),
            (LinkMessage{-1, 1LL << 40, 7}));
  EXPECT_FALSE(DecodeLinkMessage(datagram.substr(0, 23)));
}

TEST_F(LinkTest, PostsBetweenEndpointsInAPrivateFolder) {
  std::string error;
  auto endpoint = LinkEndpoint::Bind(folder_, "100", &error);
  ASSERT_TRUE(endpoint) << error;
  struct stat info;
  ASSERT_EQ(::stat(LinkFolder(folder_).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_TRUE(PostLinkMessage(folder_, 100, {kWmLink, 0, 3}));
  auto message = endpoint->Wait(1000);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, (LinkMessage{kWmLink, 0, 3}));
  EXPECT_FALSE(endpoint->Receive());
}

TEST_F(LinkTest, AMessageCarriesItsSendersProcessIdAsTheKernelTellsIt) {
  std::string error;
  auto endpoint = LinkEndpoint::Bind(folder_, "102", &error);
  ASSERT_TRUE(endpoint) << error;
  ASSERT_TRUE(PostLinkMessage(folder_, 102, {kWmLink, 0, 3}));
  auto own = endpoint->Wait(1000);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->sender, ::getpid());

  // A child claims another process's number in the message; the sender is still the child.
  pid_t child = ::fork();
  // The child posts once and leaves with _exit, so it never runs the parent's test teardown.
  if (child == 0) {
    PostLinkMessage(folder_, 102, {kWmLink, 1, 1});
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  auto other = endpoint->Wait(1000);
  ASSERT_TRUE(other);
  // sender comes from what the kernel reports for the socket, not from the three fields, so it is
  // the child's pid.
  EXPECT_EQ(other->sender, child);
  EXPECT_EQ(*other, (LinkMessage{kWmLink, 1, 1}));
}

TEST_F(LinkTest, PostingToAMissingEndpointLosesTheMessage) {
  EXPECT_FALSE(PostLinkMessage(folder_, 999, {kWmLink, 0, 1}));
  EXPECT_FALSE(PostLinkMessage(folder_, 0, {kWmLink, 0, 1}));
}

TEST_F(LinkTest, DropsDatagramsOfAnyOtherSize) {
  std::string error;
  auto endpoint = LinkEndpoint::Bind(folder_, "101", &error);
  ASSERT_TRUE(endpoint) << error;
  SendRaw("101", "");
  SendRaw("101", "short");
  // 25 bytes, one over the size, is refused like the shorter ones; only exactly 24 bytes count.
  SendRaw("101", std::string(25, 'x'));
  SendRaw("101", std::string(4096, 'y'));
  // This valid message is the only one Wait returns, which shows that the four bad datagrams were
  // dropped and not queued.
  PostLinkMessage(folder_, 101, {kWmLink, 0, 11});
  auto message = endpoint->Wait(1000);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->lparam, 11);
  EXPECT_FALSE(endpoint->Receive());
}

TEST_F(LinkTest, LiveEndpointCannotBeTakenButStaleOneIsReplaced) {
  std::string error;
  auto first = LinkEndpoint::Bind(folder_, "vazezur", &error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(IsEndpointAlive(folder_, "vazezur"));
  EXPECT_FALSE(LinkEndpoint::Bind(folder_, "vazezur", &error));

  // A socket file left behind by a process that died.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string stale = LinkFolder(folder_) + "/stale";
  std::strcpy(address.sun_path, stale.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  // The socket that made the file is closed, so nothing receives on it. IsEndpointAlive reports it
  // dead, and Bind replaces the file.
  EXPECT_FALSE(IsEndpointAlive(folder_, "stale"));
  EXPECT_TRUE(LinkEndpoint::Bind(folder_, "stale", &error)) << error;
}

TEST_F(LinkTest, TightensAWideLinkFolder) {
  std::filesystem::create_directories(LinkFolder(folder_));
  ::chmod(LinkFolder(folder_).c_str(), 0777);
  std::string error;
  ASSERT_TRUE(PrepareLinkFolder(folder_, &error)) << error;
  struct stat info;
  ASSERT_EQ(::stat(LinkFolder(folder_).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace exchange
