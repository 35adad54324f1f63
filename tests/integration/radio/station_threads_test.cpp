// Every base station on a thread of its own: a slow gateway reply holds up its own station
// only, replies and messages reach the station of their slot and handheld, a line that hangs
// up or a station full of garbage disturbs no other, and a stop ends every thread at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <future>
#include <random>

#include "exchange/gbk.h"
#include "integration/radio/radio_fixture.h"

namespace driver {
namespace {

using handheldsim::Received;
using handheldsim::Request;

class StationThreadsTest : public RadioFixture {
 protected:
  size_t Count(const std::string& port, const Bytes& frame) {
    const std::vector<Bytes> frames = Station(port).DriverFrames();
    return static_cast<size_t>(std::count(frames.begin(), frames.end(), frame));
  }
  size_t Polls(const std::string& port, uint8_t address) {
    return Count(port, ControlFrame(address, kCodePoll));
  }
  std::vector<Received> Got(const std::string& port, uint8_t address, Received::Kind kind) {
    std::vector<Received> out;
    for (const Received& got : RadioFixture::Got(port, address))
      if (got.kind == kind) out.push_back(got);
    return out;
  }
  // The handheld got the gateway's answer (not the busy text).
  bool Answered(const std::string& port, uint8_t address) {
    for (const Received& screen : Got(port, address, Received::kScreen))
      if (screen.data.find("OK") != std::string::npos) return true;
    return false;
  }
  size_t Logged(const std::string& utf8) {
    std::lock_guard lock(errors_mutex_);
    return static_cast<size_t>(std::count_if(errors_.begin(), errors_.end(), [&](const auto& line) {
      return line.find(utf8) != std::string::npos;
    }));
  }
};

// A table query ("KT   001") and a bill query ("ZDCX 00n").
Request OpenTable() {
  return Request{13, {"A01 04B0001"}, false};
}
Request Query() {
  return Request{26, {"A01    0001"}, false};
}

TEST_F(StationThreadsTest, ASlowReplyHoldsUpItsOwnStationOnly) {
  reply_wait_ = std::chrono::milliseconds(20000);
  StartStations({{"COM1", {1}}, {"COM2", {3}}});
  HoldAnswersTo("KT");
  Send("COM1", 1, OpenTable());
  ASSERT_TRUE(WaitFor([&] { return Requests().size() == 1; }));

  // While COM1 waits for its reply, COM2 is polled and its request answered: the reply of
  // slot 2 reaches COM2's thread, not the thread waiting on slot 1.
  const size_t polls = Polls("COM2", 3);
  Send("COM2", 3, Query());
  ASSERT_TRUE(WaitFor([&] { return Answered("COM2", 3); }))
      << "COM2 was held up by COM1's reply wait";
  EXPECT_GT(Polls("COM2", 3), polls);
  EXPECT_TRUE(Got("COM1", 1, Received::kScreen).empty()) << "COM1 answered before its reply";

  Release();
  ASSERT_TRUE(WaitFor([&] { return Answered("COM1", 1); })) << "COM1 did not get its own reply";
  const std::vector<exchange::Lines> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].front(), "KT   001");
  EXPECT_EQ(requests[1].front(), "ZDCX 003");
}

TEST_F(StationThreadsTest, MessagesReachTheStationOfTheirHandheld) {
  StartStations({{"COM1", {1}}, {"COM2", {3}}});
  thread_->QueueMessage("100 003 " + exchange::G("请到前台"));
  thread_->CountNetworkMessage("001 from the network");
  // A reply for a slot without a station goes nowhere.
  thread_->Post({exchange::kThreadReply, 0, 5});
  ASSERT_TRUE(WaitFor([&] { return !Got("COM2", 3, Received::kMessage).empty(); }));
  EXPECT_EQ(Got("COM2", 3, Received::kMessage).front().data, "100" + exchange::G("请到前台"));
  EXPECT_TRUE(Got("COM1", 1, Received::kMessage).empty());
  // The network text counts for 001 on COM1 alone: it is told that messages wait.
  EXPECT_TRUE(WaitFor([&] { return Count("COM1", ControlFrame(1, kCodeMessagesWaiting)) > 0; }));
}

TEST_F(StationThreadsTest, AHungUpLineOrAStationFullOfGarbageDisturbsNoOther) {
  StartStations({{"COM1", {1}}, {"COM2", {3}}, {"COM3", {5}}});
  ASSERT_TRUE(WaitFor([&] { return Polls("COM1", 1) > 0 && Polls("COM2", 3) > 0; }));
  HangUp("COM1");
  ASSERT_TRUE(WaitFor([&] { return Logged("通信端口(COM1)已断开") == 1; }));

  // COM2's handheld sends garbage without end while COM3's is served.
  std::atomic<bool> noisy{true};
  std::thread noise([&] {
    std::mt19937 random(19);
    while (noisy) {
      Bytes garbage(64, '\0');
      for (char& byte : garbage) byte = static_cast<char>(random() & 0xFF);
      Station("COM2").Inject(garbage);
    }
  });
  Send("COM3", 5, Query());
  const bool served = WaitFor([&] { return Answered("COM3", 5); });
  const size_t polls = Polls("COM3", 5);
  const bool polled = WaitFor([&] { return Polls("COM3", 5) > polls + 3; });
  noisy = false;
  noise.join();
  EXPECT_TRUE(served) << "COM3 was not served beside the garbage on COM2";
  EXPECT_TRUE(polled) << "COM3 was not polled on";

  // Once the garbage ends COM2 serves its handheld again, and the lost line was logged once.
  Send("COM2", 3, Query());
  EXPECT_TRUE(WaitFor([&] { return Answered("COM2", 3); }));
  EXPECT_EQ(Logged("通信端口(COM1)已断开"), 1u);
}

TEST_F(StationThreadsTest, AStopEndsEveryThreadAtOnceAndStartsNothingNew) {
  reply_wait_ = std::chrono::milliseconds(60000);
  StartStations({{"COM1", {1}}, {"COM2", {3}}, {"COM3", {5}}}, {"COM3"});
  HoldAnswersTo("KT");
  Send("COM1", 1, OpenTable());
  ASSERT_TRUE(WaitFor([&] { return Requests().size() == 1; }));
  // COM1 waits for its reply: the stop does not wait it out.
  auto stopped = std::async(std::launch::async, [&] { thread_->Stop(); });
  EXPECT_TRUE(WaitFor([&] {
    return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  })) << "the stop waited for the reply";
  stopped.wait();
  // A station added after the stop gets no thread: its port stays free.
  thread_->ChangeDevices({{StationChange::Kind::kAdded, "3", "COM3", {"005"}, 2}});
  int fd = ::open(Station("COM3").device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a stopped driver opened a port";
  ::close(fd);
  EXPECT_EQ(Polls("COM3", 5), 0u);
  Release();
}

}  // namespace
}  // namespace driver
