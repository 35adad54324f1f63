// The POS's answer time: a log-normal distribution given by its median and its 99th
// percentile, drawn from a seeded generator, so a run can stand for a POS that is quick
// most of the time and slow now and then.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "fields.h"

namespace possim {

struct Latency {
  int median_ms = 0;  // 0 (with p99 0): no latency
  int p99_ms = 0;     // median_ms == p99_ms: every answer that late
};

// Longest delay a draw gives, whatever the tail of the distribution.
inline constexpr int kLatencyCapMs = 600000;

// The latency in force and its generator, shared by the server threads.
class LatencySwitch {
 public:
  explicit LatencySwitch(std::uint64_t seed = 1) : seed_(seed), random_(seed) {}
  void Set(const Latency& latency);
  // Starts the draws again from `seed`.
  void Reseed(std::uint64_t seed);
  Latency Current() const;
  std::uint64_t Seed() const;
  // Draws the delay of one answer in milliseconds (0 when no latency is in force).
  int Draw();

 private:
  mutable std::mutex mutex_;
  Latency latency_;                          // guarded by mutex_
  std::uint64_t seed_;                       // guarded by mutex_
  std::mt19937_64 random_;                   // guarded by mutex_
  std::normal_distribution<double> normal_;  // guarded by mutex_
};

// {"medianMs":200,"p99Ms":3000} with optional "seed"; refuses a median above the p99, a
// median of 0 with a p99 above it, and values outside 0..600000.
Latency LatencyFromJson(const Json& body, std::optional<std::uint64_t>& seed);
Json LatencyToJson(const Latency& latency, std::uint64_t seed);
// The command-line form MEDIAN_MS:P99_MS, for example "200:3000".
std::optional<Latency> LatencyFromOption(const std::string& text);

}  // namespace possim
