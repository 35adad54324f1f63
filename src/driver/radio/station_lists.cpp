/*
 * Turns the lines of the station file and the handheld file into port records: each usable station
 * line becomes a TMComDcj, then each handheld line whose last character names a built station is
 * added to that station. ReadDeviceFiles reads the station file, then the handheld file, stopping
 * at the first unreadable one. LoadStations chains the two and replaces the caller's ports only
 * after both reads succeed.
 */
#include "driver/radio/station_lists.h"

#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

constexpr uint8_t kLastHandheldAddress = 240;
// The port name is the last four characters of a station line, e.g. "1COM3" gives id "1" and port
// "COM3".
constexpr size_t kPortNameLength = 4;

}  // namespace

std::vector<TMComDcj> BuildStations(const exchange::Lines& station_lines,
                                    const exchange::Lines& handheld_lines,
                                    const std::function<void(const std::string&)>& log) {
  auto skip = [&](const std::string& file, const std::string& line) {
    if (log)
      log(exchange::G("设备文件行无效，已跳过: ") + exchange::ToGbk(file) + ": " +
          line.substr(0, 60));
  };

  std::vector<TMComDcj> built;
  for (const std::string& line : station_lines) {
    std::string trimmed = exchange::Trim(line);
    if (trimmed.size() < 2) {
      if (!trimmed.empty()) skip(std::string(exchange::kStationFile), line);
      continue;
    }
    TMComDcj port;
    // The id is the first character alone, so a line starting with a space gets an empty id and is
    // skipped.
    port.StationId = exchange::Trim(line.substr(0, 1));
    // The min keeps substr in range for lines shorter than four characters, which are then taken
    // whole.
    port.PortName =
        exchange::Trim(line.substr(line.size() - std::min<size_t>(kPortNameLength, line.size())));
    if (port.StationId.empty() || port.PortName.empty()) {
      skip(std::string(exchange::kStationFile), line);
      continue;
    }
    // The port is the rest of the line. One longer than the four characters taken (COM10,
    // a device path, a network station's address) would be cut to a name of another device
    // or of none ("OM10"), so the station is left out, named as the file gives it.
    const std::string field = exchange::Trim(line.substr(1));
    if (field != port.PortName) {
      if (log)
        log(exchange::G("基站端口") + field.substr(0, 40) +
            exchange::G("无法映射到串口设备，已跳过: 本驱动只服务串口基站COM1到COM9，"
                        "串口设备用 Orvex --set-port COM1 /dev/serial/by-id/... 映射"));
      continue;
    }
    built.push_back(std::move(port));
  }
  for (TMComDcj& port : built) {
    for (const std::string& line : handheld_lines) {
      std::string trimmed = exchange::Trim(line);
      if (trimmed.empty()) continue;
      std::string number = line.substr(0, 3);
      uint8_t address = AddressOf(number);
      // Under four characters leaves no station character after the three-character number; an
      // address of 0, like one above 240, is refused.
      if (line.size() < 4 || address == 0 || address > kLastHandheldAddress) {
        // The handheld lines are walked once per station, so a bad one is reported only during the
        // first station's pass.
        if (&port == &built.front()) skip(std::string(exchange::kHandheldFile), line);
        continue;
      }
      std::string station = exchange::Trim(line.substr(line.size() - 1));
      // Case-insensitive, so "a" and "A" match; a handheld whose station was not built is dropped
      // without a log entry.
      if (!exchange::EqualsNoCase(station, port.StationId)) continue;
      TDcjXx handheld;
      handheld.Number = number;
      port.Handhelds.push_back(std::move(handheld));
    }
  }
  return built;
}

bool ReadDeviceFiles(const std::string& exchange_folder, exchange::Lines& station_lines,
                     exchange::Lines& handheld_lines, std::string* unreadable) {
  for (auto [name, lines] : {std::pair{exchange::kStationFile, &station_lines},
                             std::pair{exchange::kHandheldFile, &handheld_lines}}) {
    const std::string path = exchange::FindNoCase(exchange_folder, name);
    // Failing on the station file means the handheld file is not read at all.
    if (!exchange::ReadLines(path, *lines)) {
      if (unreadable) *unreadable = path;
      return false;
    }
  }
  return true;
}

bool LoadStations(const std::string& exchange_folder, std::vector<TMComDcj>& ports,
                  const std::function<void(const std::string&)>& log, std::string* unreadable) {
  exchange::Lines station_lines, handheld_lines;
  if (!ReadDeviceFiles(exchange_folder, station_lines, handheld_lines, unreadable)) return false;
  ports = BuildStations(station_lines, handheld_lines, log);
  return true;
}

}  // namespace driver
