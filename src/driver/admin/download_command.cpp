#include <cstdio>

#include "driver/admin/one_shot_command.h"

namespace driver {

// Placeholder until the engine lands; replaced, not kept.
int RunDownloadCommand(const OneShotCommand&) {
  std::fprintf(stderr, "Orvex: --download is not available in this build\n");
  return 1;
}

}  // namespace driver
