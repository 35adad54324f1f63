/*
 * Reads the steady clock and turns it into fractional milliseconds for NowMs.
 */
#include "driver/radio/clock.h"

#include <chrono>

namespace driver {

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace driver
