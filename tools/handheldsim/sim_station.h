// One simulated base station: a pseudo-terminal whose other end the driver opens as a COM
// port, and the handhelds in its radio range. A thread of its own reads the driver's
// frames, hands each to the handheld it addresses and writes the answers back, at full
// speed or at the radio's 960 bytes a second.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pseudo_terminal.h"
#include "sim_handheld.h"

namespace handheldsim {

class SimStation {
 public:
  // Null with the reason in `error` when no pseudo-terminal can be opened.
  static std::unique_ptr<SimStation> Create(std::string port_name, std::string* error);
  ~SimStation();

  const std::string& port_name() const { return port_name_; }
  const std::string& device() const { return line_->slave_path(); }

  // Before Start, or at any time under the station's lock (With).
  void AddHandheld(uint8_t address);
  // Radio timing: each byte takes 1/960 s on the air, the handhelds' answers and the
  // driver's frames alike (a driver's frame reaches the handhelds when the station has sent
  // it, its framing overhead included).
  void set_radio_timing(bool on) { radio_timing_ = on; }
  // Damages (a wrong checksum) about `percent` of the handhelds' answers on the air, drawn
  // from a generator seeded with `seed`. Before Start.
  void set_damage(int percent, uint32_t seed) {
    damage_percent_ = percent;
    damage_dice_.seed(seed);
  }
  // Called for every frame (received by the station or sent by it), for transcripts.
  void set_trace(
      std::function<void(const std::string& port, bool from_driver, const Bytes& frame)> trace) {
    trace_ = std::move(trace);
  }

  void Start();
  void Stop();

  // Runs `action` on the handheld under the station's lock; false when there is no such
  // handheld.
  bool With(uint8_t address, const std::function<void(SimHandheld&)>& action);
  // Every frame the driver sent on this line, in order.
  std::vector<Bytes> DriverFrames();
  // Keeps no copy of the driver's frames from now on (a long run).
  void set_keep_frames(bool keep) { keep_frames_ = keep; }
  // The longest time between two polls on this line, and when the second came (epoch
  // milliseconds; 0 before two polls).
  std::pair<int64_t, int64_t> MaxPollGap();

 private:
  SimStation(std::string port_name, std::unique_ptr<PseudoTerminal> line)
      : port_name_(std::move(port_name)), line_(std::move(line)) {}
  void Run();
  void Send(const Bytes& frame);

  std::string port_name_;
  std::unique_ptr<PseudoTerminal> line_;
  std::atomic<bool> radio_timing_{false};
  std::atomic<bool> keep_frames_{true};
  int damage_percent_ = 0;
  std::minstd_rand damage_dice_;  // used by the station's thread only
  std::function<void(const std::string&, bool, const Bytes&)> trace_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;
  std::map<uint8_t, SimHandheld> handhelds_;  // guarded by mutex_
  std::vector<Bytes> driver_frames_;          // guarded by mutex_
  int64_t last_poll_ms_ = 0;                  // guarded by mutex_
  int64_t max_poll_gap_ms_ = 0;               // guarded by mutex_
  int64_t max_poll_gap_at_ms_ = 0;            // guarded by mutex_
};

}  // namespace handheldsim
