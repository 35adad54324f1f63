#include "sim_handheld.h"

#include <chrono>

#include "driver/radio/row_wrap.h"
#include "exchange/gbk.h"

namespace handheldsim {

using namespace driver;

int64_t EpochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SimHandheld::EndTrace(bool answered) {
  if (!traced_) return;
  trace_.answered = answered;
  finished_.push_back(trace_);
  traced_ = false;
}

std::vector<RequestTrace> SimHandheld::TakeTraces() {
  std::vector<RequestTrace> traces = std::move(finished_);
  finished_.clear();
  if (traced_) traces.push_back(trace_);
  return traces;
}

void SimHandheld::Cancel() {
  EndTrace(false);
  queue_.clear();
  sending_ = last_sent_ = false;
}

std::vector<Bytes> SimHandheld::SendPacket(size_t index) {
  const Request& request = queue_.front();
  packet_ = index;
  sending_ = true;
  if (!traced_) {
    trace_ = RequestTrace{request.tag, EpochMs(), 0, 0, false};
    traced_ = true;
  }
  if (index == 0) ++trace_.starts;
  if ((request.control || index + 1 == request.packets.size()) && trace_.last_packet_ms == 0)
    trace_.last_packet_ms = EpochMs();
  if (request.control) {
    last_sent_ = true;
    return {ControlFrame(address_, request.code)};
  }
  const uint8_t total = static_cast<uint8_t>(request.packets.size());
  Bytes frame = BuildFrame(address_, request.code, total, static_cast<uint8_t>(index + 1), "");
  // BuildFrame cuts text to one screen; a request packet may be longer, so seal it here.
  Bytes partial = frame.substr(0, 5) + static_cast<char>(total) + static_cast<char>(index + 1) +
                  request.packets[index];
  frame = SealFrame(partial);
  if (damage_ > 0 && index == damage_index_) {
    --damage_;
    frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x01);
  }
  last_sent_ = index + 1 == request.packets.size();
  if (last_sent_) {
    ++requests_sent_;
    if (repeat_last_) {
      repeat_last_ = false;
      return {frame, frame};
    }
  }
  return {frame};
}

std::vector<Bytes> SimHandheld::StartNext() {
  if (queue_.empty()) return {ControlFrame(address_, kCodePoll)};  // nothing to send
  return SendPacket(0);
}

std::vector<Bytes> SimHandheld::AnswerTest(const ParsedFrame& frame) {
  ++test_frames_;
  TestAnswer answer = TestAnswer::kEcho;
  if (!test_answers_.empty()) {
    answer = test_answers_.front();
    test_answers_.pop_front();
  } else {
    const int roll = static_cast<int>(test_dice_() % 100);
    if (roll < damaged_rate_)
      answer = TestAnswer::kDamagedEcho;
    else if (roll < damaged_rate_ + reported_rate_)
      answer = TestAnswer::kReportDamaged;
    else if (roll < damaged_rate_ + reported_rate_ + silent_rate_)
      answer = TestAnswer::kSilent;
  }
  // The station passed the frame on only when it was valid: the echo is the frame itself.
  Bytes echo =
      TestFrame(address_, frame.payload.empty() ? 0 : static_cast<uint8_t>(frame.payload[0]));
  switch (answer) {
    case TestAnswer::kEcho:
      return {echo};
    case TestAnswer::kDamagedEcho:
      echo[10] = static_cast<char>(echo[10] ^ 0x40);  // a payload byte, never 0x00 or 0xFF
      return {echo};
    case TestAnswer::kReportDamaged:
      return {ControlFrame(address_, kCodeResend)};
    case TestAnswer::kBothDamaged: {
      Bytes reported = ControlFrame(address_, kCodeResend);
      reported[4] = 0x7F;  // a wrong complement of the code
      return {reported};
    }
    case TestAnswer::kSilent:
      return {};
  }
  return {};
}

std::vector<Bytes> SimHandheld::OnFrame(const ParsedFrame& frame) {
  if (frame.code == kNoCode) {  // a poll: the driver's attention, heard or not
    const int64_t now = EpochMs();
    if (last_poll_ms_ != 0 && now - last_poll_ms_ > max_poll_gap_ms_) {
      max_poll_gap_ms_ = now - last_poll_ms_;
      max_poll_gap_at_ms_ = now;
    }
    last_poll_ms_ = now;
  }
  if (download_.Silent()) return {};  // out of range
  if (frame.code == kCodeTest) return AnswerTest(frame);
  if (auto answers = download_.OnFrame(address_, frame)) return *answers;
  const bool control = frame.payload == Bytes(1, static_cast<char>(kFrameEnd));
  if (frame.code == kNoCode || (control && frame.code == kCodeMessagesWaiting)) {
    // A poll, or the announcement of messages: a request starts over from its first packet.
    sending_ = false;
    last_sent_ = false;
    return StartNext();
  }
  if (control && frame.code == kCodeResend) {
    if (!sending_) return {};
    return SendPacket(packet_);
  }
  if (control && frame.code == kCodeAck) {
    if (!sending_) return {};
    if (last_sent_) {  // a message to the front desk is answered by the acknowledgement
      EndTrace(true);
      queue_.pop_front();
      sending_ = last_sent_ = false;
      return {};
    }
    if (repeat_middle_) {
      repeat_middle_ = false;
      return SendPacket(packet_);
    }
    return SendPacket(packet_ + 1);
  }
  if (control) return {};

  // A frame with data: a reply screen or one of the single answers.
  Received got{Received::kOther, frame.code, 0, 0, {}, EpochMs()};
  const Bytes& payload = frame.payload;
  if (payload.size() >= 2) {
    got.total = static_cast<uint8_t>(payload[0]);
    got.number = static_cast<uint8_t>(payload[1]);
    got.data = payload.substr(2);
  }
  if (frame.code == kCodePowerOn && payload.size() == 35)
    got.kind = Received::kPowerOn;
  else if ((frame.code == kCodeLogin || frame.code == kCodePassword) && payload.size() == 13)
    got.kind = Received::kLoginAnswer;
  else if (frame.code == kCodeMessage)
    got.kind = Received::kMessage;
  else
    got.kind = Received::kScreen;
  if (ignore_ > 0) {
    --ignore_;
    return {};
  }
  // Whatever answers a request that was sent completely ends it (a repeat of a screen
  // already shown is kept as well: the person sees it again).
  received_.push_back(got);
  if (sending_ && last_sent_ && got.kind != Received::kMessage) {
    EndTrace(true);
    queue_.pop_front();
    sending_ = last_sent_ = false;
  }
  return {Ack()};
}

std::vector<std::string> DisplayRows(const std::vector<Received>& screens) {
  std::string text;
  for (const Received& screen : screens) text += screen.data;
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size(); at += kRowBytes)
    rows.push_back(exchange::ToUtf8(text.substr(at, kRowBytes)));
  return rows;
}

}  // namespace handheldsim
