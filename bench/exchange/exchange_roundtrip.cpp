// The exchange's own cost: request file written -> WM_LINK -> the gateway reads, dispatches,
// logs and writes the reply -> WM_LINK back -> reply file read, against the radio time of
// one 58-byte reply screen at 960 bytes per second ((58 + 8) * 1000 / 960 ms).
//
//   build/bench/bench_exchange [requests]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exchange/link.h"
#include "support/driver_side.h"
#include "support/program_folder.h"
#include "support/wait.h"

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
  testing_support::ProgramFolder folder({"KelmarHand"});
  folder.WriteConfig({"AutoOpenOrvex=0"});
  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  if (!testing_support::WaitUntil(
          [&] { return exchange::IsEndpointAlive(folder.path(), std::to_string(gateway)); })) {
    std::fprintf(stderr, "gateway did not start\n");
    return 1;
  }
  testing_support::DriverSide driver(folder, gateway);
  driver.Announce();
  testing_support::WaitUntil([&] { return driver.Ping(std::chrono::milliseconds(200)); });

  std::vector<double> micros;
  micros.reserve(requests);
  for (int i = 0; i < requests + 20; ++i) {
    // Timed inside the driver's process, around the exchange alone.
    exchange::Lines reply = driver.Exchange(1 + i % 8, {"XGMM 001"});
    double elapsed = driver.last_exchange_us();
    if (reply.size() != 1) {
      std::fprintf(stderr, "request %d got no reply\n", i);
      return 1;
    }
    if (i >= 20) micros.push_back(elapsed);  // the first requests warm caches and files up
  }
  std::sort(micros.begin(), micros.end());
  double median = micros[micros.size() / 2];
  double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  double screen_ms = (58 + 8) * 1000.0 / 960;
  std::printf("requests            %d\n", requests);
  std::printf("median              %.1f us  (%.3f %% of one screen's %.1f ms)\n", median,
              median / 10 / screen_ms, screen_ms);
  std::printf("99th percentile     %.1f us  (%.3f %%)\n", p99, p99 / 10 / screen_ms);
  std::printf("goal                below 1 %% (%.0f us)\n", screen_ms * 10);
  return median / 1000 < screen_ms / 100 && p99 / 1000 < screen_ms / 100 ? 0 : 1;
}
