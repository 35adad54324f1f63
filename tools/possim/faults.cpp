// Fault switches.
#include "faults.h"

#include <utility>

namespace possim {
namespace {

// One table serves both directions: ParseFaultMode looks names up in it and FaultModeName looks
// modes up, returning "none" for a mode not listed.
constexpr std::pair<FaultMode, const char*> kModeNames[] = {
    {FaultMode::kNone, "none"},           {FaultMode::kSlow, "slow"},
    {FaultMode::kHttp500, "http500"},     {FaultMode::kNotJson, "notjson"},
    {FaultMode::kNoSuccess, "nosuccess"}, {FaultMode::kDrop, "drop"},
    {FaultMode::kTrickle, "trickle"},     {FaultMode::kDeep, "deep"},
    {FaultMode::kRedirect, "redirect"}};

// A whole-number member within [low, high]; absent leaves `value` as it is.
void ReadBounded(const Fields& fields, const char* name, long long low, long long high,
                 int& value) {
  // An absent member keeps the caller's preset value, so the Fault defaults survive.
  if (!fields.Has(name)) return;
  const Json& member = fields.json().at(name);
  // Only a JSON integer passes: 5.0 or "5" is refused, and the bounds are checked as long long
  // before narrowing, so a depth of 20000000 is refused rather than wrapped.
  if (!member.is_number_integer() || member.get<long long>() < low ||
      member.get<long long>() > high)
    throw Refusal(std::string("参数类型错误：") + name + "应为" + std::to_string(low) + "到" +
                  std::to_string(high) + "的整数");
  value = static_cast<int>(member.get<long long>());
}

}  // namespace

std::optional<FaultMode> ParseFaultMode(const std::string& text) {
  for (const auto& [mode, name] : kModeNames)
    if (text == name) return mode;
  return std::nullopt;
}

const char* FaultModeName(FaultMode mode) {
  for (const auto& [each, name] : kModeNames)
    if (each == mode) return name;
  return "none";
}

void FaultSwitch::Set(const Fault& fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

Fault FaultSwitch::Current() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

// An empty path matches every path, and a count of 0 means the fault stays until replaced.
std::optional<Fault> FaultSwitch::Take(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (fault_.mode == FaultMode::kNone) return std::nullopt;
  if (!fault_.path.empty() && fault_.path != path) return std::nullopt;
  Fault taken = fault_;
  // With count 2 the first two matching requests get the fault and the switch then resets to none;
  // the returned copy still carries the count from before the decrement.
  if (fault_.count > 0 && --fault_.count == 0) fault_ = Fault{};
  return taken;
}

Fault FaultFromJson(const Json& body) {
  Fields fields(body, "");
  Fault fault;
  auto mode = ParseFaultMode(fields.String("mode"));
  if (!mode) throw Refusal("未知的故障模式：" + fields.String("mode"));
  fault.mode = *mode;
  if (fields.Has("count")) {
    const Json& count = fields.json().at("count");
    if (!count.is_number_integer() || count.get<long long>() < 0 ||
        count.get<long long>() > 1000000)
      throw Refusal("参数类型错误：count应为非负整数");
    // The bound of 1000000 was checked first, so get<int> cannot overflow.
    fault.count = count.get<int>();
  }
  if (fields.Has("path")) fault.path = fields.String("path");
  if (fields.Has("delayMs")) {
    const Json& delay = fields.json().at("delayMs");
    if (!delay.is_number_integer() || delay.get<long long>() < 0 || delay.get<long long>() > 600000)
      throw Refusal("参数类型错误：delayMs应为0到600000的整数");
    fault.delay_ms = delay.get<int>();
  }
  ReadBounded(fields, "intervalMs", 1, 60000, fault.interval_ms);
  ReadBounded(fields, "depth", 1, 10000000, fault.depth);
  if (fields.Has("location")) fault.location = fields.String("location");
  // A redirect needs a target, whether from this body or not at all, since Fault starts with an
  // empty location.
  if (fault.mode == FaultMode::kRedirect && fault.location.empty())
    throw Refusal("缺少参数：location");
  // Choosing "none" clears every other member too, so a cleared switch carries no leftover count,
  // path or delay.
  if (fault.mode == FaultMode::kNone) fault = Fault{};
  return fault;
}

Json FaultToJson(const Fault& fault) {
  Json json;
  json["mode"] = FaultModeName(fault.mode);
  // Every member is written under the same name FaultFromJson reads.
  json["count"] = fault.count;
  json["path"] = fault.path;
  json["delayMs"] = fault.delay_ms;
  json["intervalMs"] = fault.interval_ms;
  json["depth"] = fault.depth;
  json["location"] = fault.location;
  return json;
}

// Accepts "mode" or "mode:count" and returns nothing instead of throwing; "drop:3" gives drop with
// count 3, while "slow:1234567" fails because counts are limited to six digits, which also keeps
// std::stoi within int.
std::optional<Fault> FaultFromOption(const std::string& text) {
  auto colon = text.find(':');
  auto mode = ParseFaultMode(text.substr(0, colon));
  if (!mode) return std::nullopt;
  Fault fault;
  fault.mode = *mode;
  if (colon != std::string::npos) {
    std::string count = text.substr(colon + 1);
    if (!IsDigits(count) || count.size() > 6) return std::nullopt;
    fault.count = std::stoi(count);
  }
  return fault;
}

}  // namespace possim
