#include "sim_station.h"

#include <chrono>
#include <thread>

#include "driver/radio/framer.h"

namespace handheldsim {

using namespace driver;

std::unique_ptr<SimStation> SimStation::Create(std::string port_name, std::string* error) {
  auto line = PseudoTerminal::Create(error);
  if (!line) return nullptr;
  return std::unique_ptr<SimStation>(new SimStation(std::move(port_name), std::move(line)));
}

SimStation::~SimStation() {
  Stop();
}

void SimStation::AddHandheld(uint8_t address) {
  std::lock_guard lock(mutex_);
  handhelds_.try_emplace(address, address);
}

void SimStation::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void SimStation::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool SimStation::With(uint8_t address, const std::function<void(SimHandheld&)>& action) {
  std::lock_guard lock(mutex_);
  auto it = handhelds_.find(address);
  if (it == handhelds_.end()) return false;
  action(it->second);
  return true;
}

std::vector<Bytes> SimStation::DriverFrames() {
  std::lock_guard lock(mutex_);
  return driver_frames_;
}

std::pair<int64_t, int64_t> SimStation::MaxPollGap() {
  std::lock_guard lock(mutex_);
  return {max_poll_gap_ms_, max_poll_gap_at_ms_};
}

void SimStation::Send(const Bytes& sent) {
  Bytes frame = sent;
  if (damage_percent_ > 0 && frame.size() > 4 &&
      static_cast<int>(damage_dice_() % 100) < damage_percent_)
    frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x01);
  if (trace_) trace_(port_name_, false, frame);
  if (!radio_timing_) {
    line_->Write(frame);
    return;
  }
  // On the air each byte takes about a millisecond; the station passes them on as they come.
  auto next = std::chrono::steady_clock::now();
  for (char byte : frame) {
    next += std::chrono::microseconds(1000000 / 960);
    line_->Write(std::string_view(&byte, 1));
    std::this_thread::sleep_until(next);
  }
}

void SimStation::Run() {
  Framer framer;
  while (!stop_) {
    std::string bytes = line_->Read(20);
    for (size_t at = 0; at < bytes.size(); ++at) {
      if (framer.Push(static_cast<uint8_t>(bytes[at])) != Framer::Result::kFrame) continue;
      const Bytes frame = framer.frame();
      if (trace_) trace_(port_name_, true, frame);
      if (radio_timing_) {
        // The driver's frame is on the air for as long as the station needs to send it.
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<long long>(TransmissionMs(frame.size()) * 1000)));
      }
      // The driver has sent more since (a frame starts with 0x00, which no other byte is): it
      // gave up waiting for this frame's answer. On the air that answer would meet the next
      // frame and neither would be heard, so nobody takes this one. A station that answered
      // it late instead would stay one frame behind the driver, every answer from the
      // handheld the driver had already given up on, and the whole station would be served
      // no more.
      const bool superseded = bytes.find('\0', at + 1) != std::string::npos || line_->Pending();
      std::vector<Bytes> answers;
      {
        std::lock_guard lock(mutex_);
        if (keep_frames_) driver_frames_.push_back(frame);
        if (frame.size() == 4 && static_cast<uint8_t>(frame[3]) == kNoCode) {
          const int64_t now = EpochMs();
          if (last_poll_ms_ != 0 && now - last_poll_ms_ > max_poll_gap_ms_) {
            max_poll_gap_ms_ = now - last_poll_ms_;
            max_poll_gap_at_ms_ = now;
          }
          last_poll_ms_ = now;
        }
        if (frame.size() > 1 && static_cast<uint8_t>(frame[1]) == kBroadcast) {
          // Every handheld in range hears a broadcast; none answers it.
          ParsedFrame parsed = ParseFrame(kBroadcast, frame);
          if (parsed.valid)
            for (auto& [address, handheld] : handhelds_) handheld.download().OnBroadcast(parsed);
          continue;
        }
        if (superseded) continue;
        auto it =
            frame.size() > 1 ? handhelds_.find(static_cast<uint8_t>(frame[1])) : handhelds_.end();
        if (it == handhelds_.end()) continue;  // nobody by that number in range: silence
        ParsedFrame parsed = ParseFrame(it->first, frame);
        if (!parsed.valid) continue;  // a damaged frame is not answered
        answers = it->second.OnFrame(parsed);
      }
      for (const Bytes& answer : answers) Send(answer);
    }
  }
}

}  // namespace handheldsim
