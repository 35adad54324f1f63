#include "driver/radio/radio_test.h"

#include <chrono>
#include <thread>
#include <utility>

#include "driver/radio/clock.h"

namespace driver {

AnswerClass ClassifyAnswer(uint8_t address, const Bytes& sent, const Bytes& answer) {
  if (answer.empty()) return AnswerClass::kMissing;
  if (answer.size() < kShortAnswerBytes)
    return ParseFrame(address, answer).valid ? AnswerClass::kReportedDamaged
                                             : AnswerClass::kBothDamaged;
  return answer == sent ? AnswerClass::kCorrect : AnswerClass::kAnswerDamaged;
}

void RadioTest::Choose(const std::string& port_name, const std::vector<std::string>& numbers) {
  std::lock_guard lock(choice_mutex_);
  port_name_ = port_name;
  numbers_ = numbers;
  settle_ = true;
}

void RadioTest::SettleLine() {
  // Whatever still comes (an answer to the poll that was under way when polling paused)
  // is read and dropped until the line has been quiet for an answer allowance. Left in
  // the queue, it would pass for the first handheld's answer and put every later answer
  // one frame late.
  // A line that never falls quiet (a noisy station) is given up on after a second.
  const double start = NowMs();
  double last = start;
  while (NowMs() - last <= layer_.wait_time() + TransmissionMs(kShortAnswerBytes) &&
         NowMs() - start < kLongestSettleMs) {
    if (layer_.ReadByteSelected())
      last = NowMs();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  layer_.PurgeSelected();
}

std::vector<std::string> RadioTest::TakeChoice(std::string* port_name, bool* settle) {
  std::lock_guard lock(choice_mutex_);
  *port_name = port_name_;
  *settle = !numbers_.empty() && std::exchange(settle_, false);
  return numbers_;
}

void RadioTest::RunPass(const std::vector<TMComDcj>& ports, const std::function<bool()>& go_on) {
  std::string port_name;
  bool settle = false;
  std::vector<std::string> numbers = TakeChoice(&port_name, &settle);
  if (!numbers.empty()) layer_.SelectPort(ports, port_name);
  RunSelectedPass(go_on, numbers, settle);
}

void RadioTest::RunPass(const TMComDcj& station, const std::function<bool()>& go_on) {
  std::string port_name;
  bool settle = false;
  std::vector<std::string> numbers = TakeChoice(&port_name, &settle);
  if (!numbers.empty()) layer_.SelectPort(station);
  RunSelectedPass(go_on, numbers, settle);
}

void RadioTest::RunSelectedPass(const std::function<bool()>& go_on,
                                const std::vector<std::string>& numbers, bool settle) {
  if (numbers.empty()) {
    // Nothing chosen: the thread would run empty passes back to back at full speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  }
  if (settle) SettleLine();
  for (const std::string& number : numbers) {
    if (!go_on()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint8_t address = AddressOf(number);
    sequence_ = static_cast<uint8_t>(sequence_ >= 254 ? 1 : sequence_ + 1);
    const Bytes frame = TestFrame(address, sequence_);
    layer_.SendSelected(frame);
    const Bytes answer = layer_.ReceiveFrame();
    // Every answer goes to the monitor, an empty line for a missing one.
    layer_.LogFrame(answer, "Rx");
    sink_.Record(number, ClassifyAnswer(address, frame, answer));
  }
}

}  // namespace driver
