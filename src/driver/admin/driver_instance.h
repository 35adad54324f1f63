// The driver runs once per site folder. The running copy holds the endpoint "vazezur";
// a second start hands its gateway number to the running copy (message 1924) and ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "exchange/link.h"

namespace driver {

// Parses the command-line argument (the gateway's endpoint number). A text that is not a
// number gives 0, as a gateway that is not known yet.
int64_t ParseEndpoint(const char* argument);

// Outcome of the single-instance check.
struct InstanceClaim {
  // Set when this copy is the one that runs; it holds the instance endpoint.
  std::unique_ptr<exchange::LinkEndpoint> instance;
  // True when another copy runs (and was handed the gateway when one was given).
  bool handed_over = false;
  std::string error;
};

// How long a second copy waits for the running copy to acknowledge its hand-over.
inline constexpr std::chrono::milliseconds kHandOverWait{2000};

// Posts message 1924 (wParam = gateway) to the running copy and waits until that copy
// acknowledges it (a 1924 back to this process's endpoint) or kHandOverWait passes.
void HandOver(const std::string& site_folder, int64_t gateway);

// Claims the single instance for a site folder. When another copy runs and `gateway`
// is given, posts message 1924 with wParam = gateway to it.
InstanceClaim ClaimInstance(const std::string& site_folder, std::optional<int64_t> gateway);

}  // namespace driver
