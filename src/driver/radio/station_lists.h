// The station and handheld lists from the device files the gateway writes: 基站.TXT (one
// base station per line: the station id first, the port name in the last four characters)
// and 点菜机.TXT (one handheld per line: its number in the first three characters, its
// station id last).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/radio/records.h"

namespace driver {

// Builds the port records with their handhelds. False (and `ports` unchanged) when either
// file cannot be read; `unreadable` then receives that file's path. Lines that cannot be
// used (empty, too short, a handheld number that is not 1 to 240) are skipped and reported
// through `log`.
bool LoadStations(const std::string& exchange_folder, std::vector<TMComDcj>& ports,
                  const std::function<void(const std::string&)>& log = {},
                  std::string* unreadable = nullptr);

}  // namespace driver
