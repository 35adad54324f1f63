/*
 * Collects the lines of the station and handheld device files in memory, then writes both into the
 * exchange folder in one call. AddStation sets the id that each later AddHandheld pairs with, so a
 * handheld must be added after its station.
 */
#include "sim_device_files.h"

#include <sys/stat.h>

#include <cstdio>

#include "exchange/file_names.h"

namespace handheldsim {

void DeviceFiles::AddStation(const std::string& port) {
  id_ = std::to_string(stations_.size() + 1).substr(0, 1);
  stations_.push_back(id_ + " " + port);
}

void DeviceFiles::AddHandheld(int number) {
  char text[8];
  // Pads to three digits, so number 7 becomes "007".
  std::snprintf(text, sizeof text, "%03d", number);
  handhelds_.push_back(std::string(text) + " " + id_);
}

bool DeviceFiles::Write(const std::string& exchange_folder) const {
  ::mkdir(exchange_folder.c_str(), 0755);
  return exchange::WriteLines(exchange::JoinPath(exchange_folder, exchange::kStationFile),
                              stations_) &&
         exchange::WriteLines(exchange::JoinPath(exchange_folder, exchange::kHandheldFile),
                              handhelds_);
}

}  // namespace handheldsim
