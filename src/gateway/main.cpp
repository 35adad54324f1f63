// KelmarHand: the gateway between the radio driver and the POS installation.
#include <cstdio>
#include <cstring>

#include "gateway/headless_gateway.h"

namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: KelmarHand [--headless]\n"
               "  --headless   run the service without a window\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "--headless") == 0))
    return gateway::RunHeadless(argc, argv);
  PrintUsage();
  return 2;
}
