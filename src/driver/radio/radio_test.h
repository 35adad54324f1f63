// The radio test that a station's thread runs while its polling is paused: echo frames to the
// chosen handhelds of one station port, one after the other, and the sorting of each
// answer into correct, damaged on the way out, damaged on the way back, both, or missing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "driver/radio/frame.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/records.h"

namespace driver {

// What one answer to a test frame says about the two directions of the radio link.
enum class AnswerClass {
  kCorrect,          // the exact echo
  kReportedDamaged,  // a short valid frame: the handheld got the test frame damaged
  kBothDamaged,      // a short frame that is not valid either
  kAnswerDamaged,    // a long answer that is not the exact echo
  kMissing,          // nothing came within the answer time-out
};

// An answer of fewer bytes than this is a handheld's own short frame, not an echo.
inline constexpr size_t kShortAnswerBytes = 11;
// The longest wait for the port to fall quiet before the first pass of a test.
inline constexpr double kLongestSettleMs = 1000;

// Sorts `answer` to the test frame `sent` for handheld `address`. The echo must equal the
// frame sent byte for byte, its sequence byte included: an echo of an earlier frame that
// arrives late is not a correct answer to this one.
AnswerClass ClassifyAnswer(uint8_t address, const Bytes& sent, const Bytes& answer);

// Receives each result of the test; the polling thread waits until Record returns. The
// window hands the call to its own thread and updates the handheld's grid row; headless
// the statistics are updated in place.
class TestResultSink {
 public:
  virtual ~TestResultSink() = default;
  // `number` is the handheld number as chosen, e.g. "001".
  virtual void Record(const std::string& number, AnswerClass result) = 0;
};

class RadioTest {
 public:
  // `layer` and `sink` must outlive this object.
  RadioTest(PortLayer& layer, TestResultSink& sink) : layer_(layer), sink_(sink) {}

  // Any thread, before the mode becomes 1: the port to test and the chosen handheld
  // numbers in tree order. A pass takes a copy at its start; the first pass after a choice
  // first lets the port fall quiet, so that no late answer from before is counted.
  void Choose(const std::string& port_name, const std::vector<std::string>& numbers);

  // One pass over the chosen handhelds on the chosen port of `ports`. `go_on` is asked
  // before each handheld; the pass ends early when it says no (the test was stopped), so
  // that a stopped test does not count on for a whole pass.
  void RunPass(
      const std::vector<TMComDcj>& ports, const std::function<bool()>& go_on = [] { return true; });
  // The same on `station`, the chosen station's own record (its thread runs the test).
  void RunPass(const TMComDcj& station, const std::function<bool()>& go_on);

  // The sequence byte of the last test frame (1 to 254; 0 before the first).
  uint8_t sequence() const { return sequence_; }

 private:
  void SettleLine();
  // The pass on the port selected in the layer.
  void RunSelectedPass(const std::function<bool()>& go_on, const std::vector<std::string>& numbers,
                       bool settle);
  // The choice as it is now: the numbers, and whether the line is to settle first.
  std::vector<std::string> TakeChoice(std::string* port_name, bool* settle);

  PortLayer& layer_;
  TestResultSink& sink_;
  std::mutex choice_mutex_;
  std::string port_name_;             // guarded by choice_mutex_
  std::vector<std::string> numbers_;  // guarded by choice_mutex_
  bool settle_ = false;               // guarded by choice_mutex_: a new choice was made
  uint8_t sequence_ = 0;              // the testing thread: advanced before each test frame
};

}  // namespace driver
