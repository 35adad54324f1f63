// Fault switches for tests of the POS client: make the next answers slow or trickle in,
// fail with HTTP 500, not be JSON, lack "success", nest "data" deeply, redirect elsewhere,
// or drop the connection.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "fields.h"

namespace possim {

enum class FaultMode {
  kNone,
  kSlow,
  kHttp500,
  kNotJson,
  kNoSuccess,
  kDrop,
  kTrickle,
  kDeep,
  kRedirect
};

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
  // Trickle: the pause before each byte of the answer.
  int interval_ms = 3000;
  // Deep: how many arrays are nested in "data".
  int depth = 2000000;
  // Redirect: the Location of the 307 answer.
  std::string location;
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

// {"mode":..., "count":..., "path":..., "delayMs":..., "intervalMs":..., "depth":...,
// "location":...}; refuses bad members (a redirect without a location).
Fault FaultFromJson(const Json& body);
Json FaultToJson(const Fault& fault);
// The command-line form MODE[:COUNT], for example "http500" or "slow:2". A redirect takes
// its location from --redirect-to.
std::optional<Fault> FaultFromOption(const std::string& text);

}  // namespace possim
