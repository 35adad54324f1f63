// The station and handheld lists from the device files the gateway writes: 基站.TXT (one
// base station per line: the station id first, the port name in the last four characters)
// and 点菜机.TXT (one handheld per line: its number in the first three characters, its
// station id last).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/radio/records.h"
#include "exchange/text_lines.h"

namespace driver {

// Builds the port records with their handhelds from the lines of the two files. Lines that
// cannot be used (empty, too short, a handheld number that is not 1 to 240, a port that is
// longer than the four characters the driver takes, such as COM10, /dev/ttyUSB0 or an IP
// address) are skipped and reported through `log`, one call each.
std::vector<TMComDcj> BuildStations(const exchange::Lines& station_lines,
                                    const exchange::Lines& handheld_lines,
                                    const std::function<void(const std::string&)>& log = {});

// Reads both files of `exchange_folder` (names found without regard to letter case). False
// when either cannot be read; `unreadable` then receives that file's path.
bool ReadDeviceFiles(const std::string& exchange_folder, exchange::Lines& station_lines,
                     exchange::Lines& handheld_lines, std::string* unreadable = nullptr);

// ReadDeviceFiles, then BuildStations into `ports`. False (and `ports` unchanged) when
// either file cannot be read.
bool LoadStations(const std::string& exchange_folder, std::vector<TMComDcj>& ports,
                  const std::function<void(const std::string&)>& log = {},
                  std::string* unreadable = nullptr);

}  // namespace driver
