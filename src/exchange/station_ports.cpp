/*
 * Maps a base station's port name to the device the radio driver opens. StationPortNumber parses
 * COMn, and StationDevice looks up that name's line in the driver's settings, falling back to the
 * serial device numbered n-1.
 */
#include "exchange/station_ports.h"

#include <charconv>

#include "exchange/columns.h"

namespace exchange {

int StationPortNumber(const std::string& port_name) {
  const std::string upper = UpperAscii(Trim(port_name));
  if (upper.size() <= 3 || upper.compare(0, 3, "COM") != 0) return 0;
  int number = 0;
  auto [end, error] = std::from_chars(upper.data() + 3, upper.data() + upper.size(), number);
  // A partly parsed number ("COM3X") or one below 1 ("COM0") gives 0, while " com12 " gives 12
  // after trimming and upper-casing.
  if (error != std::errc() || end != upper.data() + upper.size() || number < 1) return 0;
  return number;
}

std::string StationDevice(const DriverSettingsText& settings, const std::string& port_name) {
  const int number = StationPortNumber(port_name);
  if (number == 0 || !settings.usable()) return {};
  if (auto device = DriverSetting(settings, UpperAscii(Trim(port_name))))
    if (std::string path = Trim(*device); !path.empty()) return path;
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace exchange
