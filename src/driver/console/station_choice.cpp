#include "driver/console/station_choice.h"

namespace driver {

std::vector<std::string> PortChoices(const Stations& stations) {
  std::vector<std::string> names;
  for (const auto& station : stations)
    if (names.empty() || names.back() != station.first) names.push_back(station.first);
  return names;
}

std::vector<std::string> HandheldsOf(const Stations& stations, const std::string& port) {
  std::vector<std::string> numbers;
  for (const auto& station : stations)
    if (station.first == port)
      numbers.insert(numbers.end(), station.second.begin(), station.second.end());
  return numbers;
}

}  // namespace driver
