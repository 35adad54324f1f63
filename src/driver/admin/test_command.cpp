#include <cstdio>

#include "driver/admin/one_shot_command.h"

namespace driver {

// Placeholder until the engine lands; replaced, not kept.
int RunTestCommand(const OneShotCommand&) {
  std::fprintf(stderr, "Orvex: --test is not available in this build\n");
  return 1;
}

}  // namespace driver
