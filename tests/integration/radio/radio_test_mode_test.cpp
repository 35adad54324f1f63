// The radio test on a station's thread against simulated handhelds: mode 1 runs passes
// over the chosen handhelds of the chosen port while the other stations keep serving, every
// kind of answer is counted where it belongs, the sequence byte advances, and polling goes
// on when the mode is 0 again.
#include <gtest/gtest.h>

#include "driver/admin/test_statistics.h"
#include "driver/radio/radio_test.h"
#include "integration/radio/radio_fixture.h"

namespace driver {
namespace {

using handheldsim::SimHandheld;
using TestAnswer = handheldsim::SimHandheld::TestAnswer;

class RadioTestModeTest : public RadioFixture {
 protected:
  void SetUp() override {
    RadioFixture::SetUp();
    before_resume_ = [this](TReadThread& thread) {
      test_ = std::make_unique<RadioTest>(*layer_, statistics_);
      thread.SetModeWork(
          [this, &thread](const TMComDcj& station, exchange::ThreadQueue&) {
            test_->RunPass(station, [&thread] { return thread.mode() == TReadThread::kTesting; });
          },
          nullptr);
    };
  }
  void TearDown() override {
    if (thread_) thread_->Stop();
    RadioFixture::TearDown();
  }
  TestStatistics::Row Row(const std::string& number) {
    const TestStatistics snapshot = statistics_.Snapshot();
    for (const auto& row : snapshot.rows())
      if (row.number == number) return row;
    return {};
  }
  size_t Count(const std::string& port, const std::function<bool(const Bytes&)>& match) {
    size_t n = 0;
    for (const Bytes& frame : Station(port).DriverFrames()) n += match(frame) ? 1 : 0;
    return n;
  }
  static bool IsTestFrame(const Bytes& frame) {
    return frame.size() == 61 && static_cast<uint8_t>(frame[3]) == kCodeTest;
  }

  SharedStatistics statistics_;
  std::unique_ptr<RadioTest> test_;
};

TEST_F(RadioTestModeTest, EveryKindOfAnswerIsCountedAndPollingGoesOnAfterwards) {
  StartStations({{"COM1", {1, 2}}, {"COM2", {3}}});
  Station("COM1").With(1, [](SimHandheld& handheld) {
    handheld.QueueTestAnswers({TestAnswer::kEcho, TestAnswer::kReportDamaged,
                               TestAnswer::kBothDamaged, TestAnswer::kDamagedEcho,
                               TestAnswer::kSilent});
  });
  statistics_.Reset({"001", "002"});
  test_->Choose("com1", {"001", "002"});  // the port name as any letter case
  thread_->SetMode(TReadThread::kTesting, "com1");
  ASSERT_TRUE(WaitFor([&] { return Row("001").sent >= 5; }, 10000));
  // Meanwhile COM2 serves its handheld: a request is answered while COM1 is still tested.
  Send("COM2", 3, handheldsim::Request{26, {"A01    0001"}, false});
  ASSERT_TRUE(WaitFor([&] {
    for (const handheldsim::Received& got : Got("COM2", 3))
      if (got.kind == handheldsim::Received::kScreen) return true;
    return false;
  })) << "COM2 was not served during the test on COM1";
  const int sent_when_served = Row("001").sent;
  ASSERT_TRUE(WaitFor([&] { return Row("001").sent > sent_when_served; }, 10000));
  EXPECT_EQ(thread_->mode(), TReadThread::kTesting);
  thread_->SetMode(TReadThread::kPolling);

  const TestStatistics::Row first = Row("001");
  const TestStatistics::Row second = Row("002");
  // The pass under way may have counted one more echo of each.
  ASSERT_GE(first.sent, 5);
  EXPECT_EQ(first.sent_errors, 2);      // reported damaged, both damaged
  EXPECT_EQ(first.received_errors, 2);  // both damaged, answer damaged
  EXPECT_EQ(first.timeouts, 1);
  EXPECT_GE(second.sent, 4);
  EXPECT_EQ(second.sent_errors + second.received_errors + second.timeouts, 0);

  // The test frames went to COM1 alone, with the sequence advancing by one each time.
  std::vector<int> sequence;
  for (const Bytes& frame : Station("COM1").DriverFrames())
    if (IsTestFrame(frame)) sequence.push_back(static_cast<uint8_t>(frame[6]));
  ASSERT_GE(sequence.size(), 9u);
  for (size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], static_cast<int>(i + 1));
  EXPECT_EQ(Count("COM2", IsTestFrame), 0u);

  // Back in mode 0 both stations are polled again.
  const Bytes poll1 = ControlFrame(1, kCodePoll), poll3 = ControlFrame(3, kCodePoll);
  const size_t polls1 = Count("COM1", [&](const Bytes& f) { return f == poll1; });
  const size_t polls3 = Count("COM2", [&](const Bytes& f) { return f == poll3; });
  EXPECT_TRUE(WaitFor([&] {
    return Count("COM1", [&](const Bytes& f) { return f == poll1; }) > polls1 &&
           Count("COM2", [&](const Bytes& f) { return f == poll3; }) > polls3;
  }));
}

}  // namespace
}  // namespace driver
