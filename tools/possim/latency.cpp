// The latency distribution.
#include "latency.h"

#include <algorithm>
#include <cmath>

namespace possim {
namespace {

// The standard normal's 99th percentile: ln(p99) = ln(median) + kZ99 × sigma.
constexpr double kZ99 = 2.3263478740408408;

// Median 0 is allowed only with p99 0, which means no latency. So 0:100 fails, 200:100 fails, and
// 200:3000 passes. Because median ≤ p99 ≤ cap, the median also stays within the cap.
bool Valid(const Latency& latency) {
  return latency.median_ms >= 0 && latency.median_ms <= latency.p99_ms &&
         latency.p99_ms <= kLatencyCapMs && (latency.median_ms > 0 || latency.p99_ms == 0);
}

}  // namespace

void LatencySwitch::Set(const Latency& latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

void LatencySwitch::Reseed(std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  seed_ = seed;
  // After a reseed the same sequence of Draw calls gives the same delays.
  random_.seed(seed);
  // Clears any value the distribution saved from earlier draws, so the draws that follow depend
  // only on the new seed.
  normal_.reset();
}

Latency LatencySwitch::Current() const {
  std::lock_guard lock(mutex_);
  return latency_;
}

std::uint64_t LatencySwitch::Seed() const {
  std::lock_guard lock(mutex_);
  return seed_;
}

int LatencySwitch::Draw() {
  std::lock_guard lock(mutex_);
  // Valid makes p99 0 here as well, so no delay applies and no draw is used.
  if (latency_.median_ms <= 0) return 0;
  // Equal median and p99 gives a fixed delay and uses no random state, so it also avoids dividing
  // ln(1)=0 into a zero sigma.
  if (latency_.p99_ms == latency_.median_ms) return latency_.median_ms;
  // For 200:3000, sigma = ln(15) / 2.3263 ≈ 2.708 / 2.326 ≈ 1.164.
  double sigma = std::log(static_cast<double>(latency_.p99_ms) / latency_.median_ms) / kZ99;
  // With a standard normal z, the delay is median·e^(sigma·z). For 200:3000, z=0 gives 200 ms and
  // z=2.326 gives 3000 ms.
  double ms = latency_.median_ms * std::exp(sigma * normal_(random_));
  // Capping before the round keeps a far-tail draw within int range and at most 600000 ms.
  return static_cast<int>(std::lround(std::min(ms, static_cast<double>(kLatencyCapMs))));
}

Latency LatencyFromJson(const Json& body, std::optional<std::uint64_t>& seed) {
  Fields fields(body, "");
  Latency latency;
  // Only JSON integers in 0..600000 pass, so 200.0 and -1 are refused with the range message.
  auto read = [&fields](const char* name, int& value) {
    if (!fields.Has(name)) throw Refusal(std::string("缺少参数：") + name);
    const Json& member = fields.json().at(name);
    if (!member.is_number_integer() || member.get<long long>() < 0 ||
        member.get<long long>() > kLatencyCapMs)
      throw Refusal(std::string("参数类型错误：") + name + "应为0到" +
                    std::to_string(kLatencyCapMs) + "的整数");
    value = static_cast<int>(member.get<long long>());
  };
  read("medianMs", latency.median_ms);
  read("p99Ms", latency.p99_ms);
  if (!Valid(latency)) throw Refusal("延迟设置无效：中位数须大于0且不大于p99（0:0为无延迟）");
  // An absent "seed" leaves the optional empty, so the caller can keep its current seed.
  seed.reset();
  if (fields.Has("seed")) {
    const Json& member = fields.json().at("seed");
    // nlohmann stores non-negative integer literals as unsigned, so 0 and larger pass, while
    // negative numbers and floats are refused.
    if (!member.is_number_unsigned()) throw Refusal("参数类型错误：seed应为非负整数");
    seed = member.get<std::uint64_t>();
  }
  return latency;
}

Json LatencyToJson(const Latency& latency, std::uint64_t seed) {
  Json json;
  json["medianMs"] = latency.median_ms;
  json["p99Ms"] = latency.p99_ms;
  json["seed"] = seed;
  return json;
}

std::optional<Latency> LatencyFromOption(const std::string& text) {
  auto colon = text.find(':');
  // Text without a colon, such as "200", is not this form.
  if (colon == std::string::npos) return std::nullopt;
  std::string median = text.substr(0, colon), p99 = text.substr(colon + 1);
  // Empty sides fail IsDigits, so ":100" and "200:" are refused. The six-digit limit keeps stoi
  // from overflowing; a six-digit value above 600000 is then refused by Valid.
  if (!IsDigits(median) || !IsDigits(p99) || median.size() > 6 || p99.size() > 6)
    return std::nullopt;
  Latency latency{std::stoi(median), std::stoi(p99)};
  if (!Valid(latency)) return std::nullopt;
  return latency;
}

}  // namespace possim
