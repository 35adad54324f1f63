// The station threads take changed device files while they run: an added station gets a
// thread that opens and polls its port, a removed one's thread closes its port (free for
// another program) and ends, and a station's changed handhelds are polled in the new order,
// those that stay keeping their records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "exchange/gbk.h"
#include "integration/radio/radio_fixture.h"

namespace driver {
namespace {

using Kind = StationChange::Kind;

class DeviceReloadTest : public RadioFixture {
 protected:
  size_t Polls(const std::string& port, uint8_t address) {
    auto frames = Station(port).DriverFrames();
    return static_cast<size_t>(std::count(frames.begin(), frames.end(), ControlFrame(address, 0)));
  }
  bool Logged(const std::string& utf8) {
    std::lock_guard lock(errors_mutex_);
    return std::any_of(errors_.begin(), errors_.end(), [&](const std::string& line) {
      return line.find(utf8) != std::string::npos;
    });
  }
  // Whether another program could take the line now, with the lock serial programs take.
  bool FreeForAnotherProgram(const std::string& port) {
    int fd = ::open(Station(port).device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }
  std::atomic<int> stations_changed_{0};
};

TEST_F(DeviceReloadTest, StationsComeAndGoAndHandheldsChangeWhilePolling) {
  hooks_.stations_changed = [this] { ++stations_changed_; };
  // Handheld 002 has an operator logged in.
  before_resume_ = [](TReadThread& thread) { thread.SetLogin("002", "8001", "Z"); };
  StartStations({{"COM1", {1, 2}}, {"COM2", {3}}}, {"COM2"});
  ASSERT_TRUE(WaitFor([&] { return Polls("COM1", 1) > 0 && Polls("COM1", 2) > 0; }));
  EXPECT_TRUE(FreeForAnotherProgram("COM2")) << "an unlisted station's port is not opened";

  // COM2 is added to the files: its port is opened and its handheld polled.
  thread_->ChangeDevices({{Kind::kAdded, "2", "COM2", {"003"}, 1}});
  ASSERT_TRUE(WaitFor([&] { return Polls("COM2", 3) > 2; })) << "COM2 not polled";
  EXPECT_FALSE(FreeForAnotherProgram("COM2"));
  EXPECT_TRUE(Logged("基站COM2(信道2)已加入, 手持机: 003, 设备: " + Station("COM2").device()));
  EXPECT_EQ(stations_changed_, 1);

  // COM1 now serves 002 and 004: 001 is no longer polled, 004 is.
  thread_->ChangeDevices({{Kind::kHandhelds, "1", "COM1", {"002", "004"}, 0}});
  ASSERT_TRUE(WaitFor([&] { return Polls("COM1", 4) > 2; })) << "004 not polled";
  const size_t polls_of_1 = Polls("COM1", 1);
  ASSERT_TRUE(WaitFor([&] { return Polls("COM1", 4) > 6; }));
  EXPECT_EQ(Polls("COM1", 1), polls_of_1);
  EXPECT_TRUE(Logged("基站COM1(信道1)的手持机改为: 002,004"));

  // COM2 is removed: its port is closed, free for another program, and no longer polled.
  thread_->ChangeDevices({{Kind::kRemoved, "2", "COM2", {}, 0}});
  ASSERT_TRUE(WaitFor([&] { return FreeForAnotherProgram("COM2"); })) << "COM2 still held";
  const size_t polls_of_3 = Polls("COM2", 3);
  ASSERT_TRUE(WaitFor([&] { return Polls("COM1", 4) > 10; }));
  EXPECT_EQ(Polls("COM2", 3), polls_of_3);
  EXPECT_TRUE(Logged("基站COM2(信道2)已移除, 端口已关闭"));
  EXPECT_EQ(stations_changed_, 3);

  thread_->Stop();
  const std::vector<TMComDcj> ports = thread_->ports();
  ASSERT_EQ(ports.size(), 1u);
  const std::vector<TDcjXx>& handhelds = ports[0].Handhelds;
  ASSERT_EQ(handhelds.size(), 2u);
  EXPECT_EQ(handhelds[0].Number, "002");
  EXPECT_EQ(handhelds[0].LoggedIn, '1') << "a handheld that stays keeps its record";
  EXPECT_EQ(handhelds[0].Operator, "8001");
  EXPECT_EQ(handhelds[1].Number, "004");
  EXPECT_EQ(handhelds[1].LoggedIn, '0');
}

TEST_F(DeviceReloadTest, ATestUnderWayKeepsItsOwnStationOnlyUntilPollingGoesOn) {
  std::atomic<int> passes{0};
  before_resume_ = [&](TReadThread& thread) {
    thread.SetModeWork([&](const TMComDcj&, exchange::ThreadQueue&) { ++passes; }, {});
  };
  StartStations({{"COM1", {1}}, {"COM2", {3}}, {"COM3", {5}}}, {"COM2", "COM3"});
  thread_->SetMode(TReadThread::kTesting, "COM1");
  ASSERT_TRUE(WaitFor([&] { return passes > 0; }));
  // A station added during a test on COM1 is polled at once.
  thread_->ChangeDevices({{Kind::kAdded, "2", "COM2", {"003"}, 1}});
  ASSERT_TRUE(WaitFor([&] { return Polls("COM2", 3) > 2; })) << "COM2 waited for the test";
  // COM1's own handhelds change only once its test is over.
  thread_->ChangeDevices({{Kind::kHandhelds, "1", "COM1", {"001", "002"}, 0}});
  const int passes_then = passes;
  ASSERT_TRUE(WaitFor([&] { return passes > passes_then + 20; }));
  EXPECT_FALSE(Logged("基站COM1(信道1)的手持机改为")) << "applied while the test held COM1";
  thread_->SetMode(TReadThread::kPolling);
  EXPECT_TRUE(WaitFor([&] { return Polls("COM1", 2) > 0; }));
  EXPECT_TRUE(Logged("基站COM1(信道1)的手持机改为: 001,002"));
}

// A station moved to another channel: the removal closes the port before the added station
// opens it, and a handheld moved with it keeps its login.
TEST_F(DeviceReloadTest, AStationMovedToAnotherChannelOpensItsPortAfterTheOldOneClosedIt) {
  before_resume_ = [](TReadThread& thread) { thread.SetLogin("002", "8001", "Z"); };
  StartStations({{"COM1", {1, 2}}});
  ASSERT_TRUE(WaitFor([&] { return Polls("COM1", 2) > 0; }));
  thread_->ChangeDevices(
      {{Kind::kRemoved, "1", "COM1", {}, 0}, {Kind::kAdded, "5", "COM1", {"002"}, 0}});
  ASSERT_TRUE(WaitFor([&] { return Logged("基站COM1(信道5)已加入, 手持机: 002, 设备: "); }))
      << "the port was not opened again for the new channel";
  const size_t polls = Polls("COM1", 2);
  ASSERT_TRUE(WaitFor([&] { return Polls("COM1", 2) > polls + 2; }));
  std::vector<StationView> views = thread_->Views();
  ASSERT_EQ(views.size(), 1u);
  ASSERT_EQ(views[0].handhelds.size(), 1u);
  EXPECT_TRUE(views[0].handhelds[0].logged_in) << "the moved handheld lost its login";
  EXPECT_EQ(views[0].handhelds[0].operator_name, "Z");
}

}  // namespace
}  // namespace driver
