#include "driver/admin/driver_instance.h"

#include <charconv>
#include <cstring>

namespace driver {

int64_t ParseEndpoint(const char* argument) {
  int64_t value = 0;
  const char* end = argument + std::strlen(argument);
  auto [rest, error] = std::from_chars(argument, end, value);
  if (error != std::errc() || rest != end) return 0;
  return value;
}

InstanceClaim ClaimInstance(const std::string& program_folder, std::optional<int64_t> gateway) {
  InstanceClaim claim;
  // Two attempts: a copy may start between our check and our bind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (exchange::IsEndpointAlive(program_folder, exchange::kDriverInstanceName)) {
      if (gateway)
        exchange::PostLinkMessage(program_folder, exchange::kDriverInstanceName,
                                  {exchange::kWmHandover, *gateway, 0});
      claim.handed_over = true;
      return claim;
    }
    if (!gateway) return claim;  // nothing to run for
    claim.instance =
        exchange::LinkEndpoint::Bind(program_folder, exchange::kDriverInstanceName, &claim.error);
    if (claim.instance) return claim;
  }
  return claim;
}

}  // namespace driver
