// Fault switches for tests of the POS client: make the next answers slow, fail with HTTP
// 500, not be JSON, lack "success", or drop the connection.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "fields.h"

namespace possim {

enum class FaultMode { kNone, kSlow, kHttp500, kNotJson, kNoSuccess, kDrop };

std::optional<FaultMode> ParseFaultMode(const std::string& text);
const char* FaultModeName(FaultMode mode);

struct Fault {
  FaultMode mode = FaultMode::kNone;
  // Requests still to be hit; 0 means every request until the switch is set again.
  int count = 0;
  // Path after /vantry/ the fault is limited to; empty for every path.
  std::string path;
  // Delay of the slow answer.
  int delay_ms = 6000;
};

// The fault in force, shared by the server threads.
class FaultSwitch {
 public:
  void Set(const Fault& fault);
  Fault Current() const;
  // The fault for a request on `path` (after /vantry/), counting it down; nullopt when none.
  std::optional<Fault> Take(const std::string& path);

 private:
  mutable std::mutex mutex_;
  Fault fault_;  // guarded by mutex_
};

// {"mode":..., "count":..., "path":..., "delayMs":...}; refuses bad members.
Fault FaultFromJson(const Json& body);
Json FaultToJson(const Fault& fault);
// The command-line form MODE[:COUNT], for example "http500" or "slow:2".
std::optional<Fault> FaultFromOption(const std::string& text);

}  // namespace possim
