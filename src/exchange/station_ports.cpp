#include "exchange/station_ports.h"

#include <charconv>
#include <cstdint>

#include "exchange/columns.h"
#include "exchange/safe_file.h"
#include "exchange/text_lines.h"

namespace exchange {

int StationPortNumber(const std::string& port_name) {
  const std::string upper = UpperAscii(Trim(port_name));
  if (upper.size() <= 3 || upper.compare(0, 3, "COM") != 0) return 0;
  int number = 0;
  auto [end, error] = std::from_chars(upper.data() + 3, upper.data() + upper.size(), number);
  if (error != std::errc() || end != upper.data() + upper.size() || number < 1) return 0;
  return number;
}

std::string StationDevice(const std::string& settings_path, const std::string& port_name) {
  const int number = StationPortNumber(port_name);
  if (number == 0) return {};
  std::string stored;
  // The driver's settings are a few hundred bytes; a larger file is not its settings.
  if (ReadRegularFile(settings_path, stored, size_t{1} << 20, true) == FileRead::kOk) {
    for (char& c : stored)
      c = static_cast<char>(static_cast<uint8_t>(256 - static_cast<uint8_t>(c)));
    const std::string marker = "[" + UpperAscii(Trim(port_name)) + "]";
    for (const std::string& line : SplitLines(stored)) {
      if (line.find(marker) == std::string::npos) continue;
      size_t equals = line.find("==");
      if (equals == std::string::npos) break;
      std::string device = Trim(std::string_view(line).substr(equals + 2));
      if (!device.empty()) return device;
      break;
    }
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace exchange
