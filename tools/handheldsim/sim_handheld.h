// One simulated handheld: answers the driver's polls, sends its queued requests packet by
// packet, acknowledges what it receives, keeps the screens it was sent, and on command
// damages, repeats or leaves unacknowledged a frame, as a handheld at the edge of radio
// range would.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "driver/radio/frame.h"
#include "sim_download.h"

namespace handheldsim {

using driver::Bytes;

struct Request {
  uint8_t code = 0;
  std::vector<std::string> packets;  // data of each packet (GBK); one item per packet for orders
  bool control = false;              // a control frame of its own (page request 3 or 4)
  uint64_t tag = 0;                  // the caller's own number, carried into its trace
};

// How one request went on the air, for a caller that measures waits: epoch milliseconds
// (CLOCK_REALTIME) when its first packet first went out and when its last packet first
// went out (0 while it has not), and how often the handheld started it from its first
// packet (1 when it was never repeated).
struct RequestTrace {
  uint64_t tag = 0;
  int64_t first_packet_ms = 0;
  int64_t last_packet_ms = 0;
  int starts = 0;
  bool answered = false;  // ended by an answer (not dropped by Cancel)
};

// Epoch milliseconds now (CLOCK_REALTIME).
int64_t EpochMs();

// What a handheld received, in order.
struct Received {
  enum Kind { kScreen, kPowerOn, kLoginAnswer, kMessage, kOther } kind;
  uint8_t code = 0;
  int total = 0;   // screens: T
  int number = 0;  // screens: S
  Bytes data;      // screen text, or the frame's payload after its two leading bytes
  int64_t ms = 0;  // epoch milliseconds when it arrived
};

class SimHandheld {
 public:
  explicit SimHandheld(uint8_t address) : address_(address) {}

  uint8_t address() const { return address_; }
  void Queue(Request request) { queue_.push_back(std::move(request)); }

  // Faults, each for the next frames the handheld sends or receives.
  // The packet at `index` (from 0) of the next request is sent `times` times with a wrong
  // checksum.
  void DamagePacket(size_t index, int times) {
    damage_index_ = index;
    damage_ = times;
  }
  void RepeatNextMiddlePacket() { repeat_middle_ = true; }
  void RepeatLastPacket() { repeat_last_ = true; }
  void IgnoreFrames(int count) { ignore_ += count; }  // received but not acknowledged

  // How the handheld answers a test frame (code 0x55): the echo, the echo with a byte
  // changed on the way back, its own short "damaged, send again" (it got the test frame
  // damaged), a short frame damaged as well, or nothing.
  enum class TestAnswer { kEcho, kDamagedEcho, kReportDamaged, kBothDamaged, kSilent };
  // The answers to the next test frames, in order; after them the rates decide.
  void QueueTestAnswers(const std::vector<TestAnswer>& answers) {
    test_answers_.insert(test_answers_.end(), answers.begin(), answers.end());
  }
  // Percentages of test frames answered with a damaged echo, reported damaged, or left
  // unanswered; the rest are echoed. Drawn from a generator seeded with the handheld's
  // number, so a run can be repeated.
  void SetTestRates(int damaged, int reported, int silent) {
    damaged_rate_ = damaged;
    reported_rate_ = reported;
    silent_rate_ = silent;
  }
  int test_frames() const { return test_frames_; }

  // Takes one valid frame addressed to this handheld and returns the frames it answers.
  std::vector<Bytes> OnFrame(const driver::ParsedFrame& frame);

  const std::vector<Received>& received() const { return received_; }
  // Its part in data downloads, with its range faults.
  SimDownload& download() { return download_; }
  const SimDownload& download() const { return download_; }
  // Requests still waiting to be sent or answered.
  size_t pending() const { return queue_.size(); }
  int requests_sent() const { return requests_sent_; }

  // The trace of the request under way, and of each request that ended since the last
  // call (answered, or dropped by Cancel), oldest first.
  std::vector<RequestTrace> TakeTraces();
  // Drops the request under way and those queued after it, as a person who gives up on
  // an answer; their traces end unanswered.
  void Cancel();
  // The longest time between two polls addressed to this handheld so far, and when the
  // second of them came (epoch milliseconds; 0 before two polls).
  int64_t max_poll_gap_ms() const { return max_poll_gap_ms_; }
  int64_t max_poll_gap_at_ms() const { return max_poll_gap_at_ms_; }

 private:
  std::vector<Bytes> SendPacket(size_t index);
  std::vector<Bytes> StartNext();
  std::vector<Bytes> AnswerTest(const driver::ParsedFrame& frame);
  Bytes Ack() const { return driver::ControlFrame(address_, driver::kCodeAck); }

  uint8_t address_;
  std::deque<Request> queue_;
  size_t packet_ = 0;       // index of the packet last sent of queue_.front()
  bool sending_ = false;    // a request is under way
  bool last_sent_ = false;  // its last packet went out: the next frame answers it
  size_t damage_index_ = 0;
  int damage_ = 0;
  bool repeat_middle_ = false;
  bool repeat_last_ = false;
  int ignore_ = 0;
  int requests_sent_ = 0;
  std::deque<TestAnswer> test_answers_;
  int damaged_rate_ = 0, reported_rate_ = 0, silent_rate_ = 0;
  std::minstd_rand test_dice_{address_};
  int test_frames_ = 0;
  std::vector<Received> received_;
  SimDownload download_;
  RequestTrace trace_;  // of queue_.front() once its first packet went out
  bool traced_ = false;
  std::vector<RequestTrace> finished_;
  int64_t last_poll_ms_ = 0;
  int64_t max_poll_gap_ms_ = 0;
  int64_t max_poll_gap_at_ms_ = 0;
  void EndTrace(bool answered);
};

// The rows of a page as the handheld shows them: the screens joined and cut into rows of
// 20 bytes, converted to UTF-8.
std::vector<std::string> DisplayRows(const std::vector<Received>& screens);

}  // namespace handheldsim
