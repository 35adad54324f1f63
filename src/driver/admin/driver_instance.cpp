#include "driver/admin/driver_instance.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>

namespace driver {

int64_t ParseEndpoint(const char* argument) {
  int64_t value = 0;
  const char* end = argument + std::strlen(argument);
  auto [rest, error] = std::from_chars(argument, end, value);
  if (error != std::errc() || rest != end) return 0;
  return value;
}

void HandOver(const std::string& site_folder, int64_t gateway) {
  // The running copy takes the hand-over only from a process that runs the driver program,
  // which it can tell only while this process lives: wait for its acknowledgement.
  auto reply = exchange::LinkEndpoint::Bind(site_folder, std::to_string(::getpid()), nullptr);
  exchange::PostLinkMessage(site_folder, exchange::kDriverInstanceName,
                            {exchange::kWmHandover, gateway, 0});
  if (!reply) return;
  auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    auto message = reply->Wait(static_cast<int>(left.count()));
    if (message && message->msg == exchange::kWmHandover) return;
  }
}

InstanceClaim ClaimInstance(const std::string& site_folder, std::optional<int64_t> gateway) {
  InstanceClaim claim;
  // Two attempts: a copy may start between our check and our bind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (exchange::IsEndpointAlive(site_folder, exchange::kDriverInstanceName)) {
      if (gateway) HandOver(site_folder, *gateway);
      claim.handed_over = true;
      return claim;
    }
    if (!gateway) return claim;  // nothing to run for
    claim.instance =
        exchange::LinkEndpoint::Bind(site_folder, exchange::kDriverInstanceName, &claim.error);
    if (claim.instance) return claim;
  }
  return claim;
}

}  // namespace driver
