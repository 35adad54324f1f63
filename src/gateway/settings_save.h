// Saving the console's settings page: the values are checked first, KelmarHand.ini is
// written whole (never key by key), the running gateway takes the new values, the
// autostart entry follows AutoRunOrvex and the device and handheld data files are written
// again, since the code switches change the codes in them. Success only when every step
// did; a failure after the file was written says that the settings were saved.
#pragma once

#include <string>
#include <vector>

#include "gateway/core/config.h"
#include "gateway/mapping/driver_files.h"

namespace gateway {

class Database;
class Logger;

// The settings as the page holds them, with the blank texts replaced: ServerIP
// "127.0.0.1", ServerName "root", HandType "ZR-09-6.03A", OrvexFileName "Orvex" (the
// test for blank trims; other texts are kept as they stand).
Config WithBlankReplacements(Config settings);

// Why `settings` cannot be saved, one text (GBK, names the field) for each wrong field;
// none when they can: HandSetDefCode must be empty or numbers separated by commas;
// OrvexFileName names the program the gateway launches, so it must be a plain file name
// (no folder, not "." or "..", no control character).
std::vector<std::string> SettingsFaults(const Config& settings);

// The first of SettingsFaults, or empty.
std::string CheckSettings(const Config& settings);

struct SettingsSaveResult {
  bool ok = false;
  bool saved = false;  // KelmarHand.ini holds the new settings (also when a later step failed)
  std::string error;   // GBK: the failed step and its reason, and whether the settings were
                       // saved all the same; empty when ok
  std::vector<std::string> warnings;  // GBK: the data-file run's (DriverFilesResult)
};

// Saves `wanted` (blank replacements applied here): checks, writes KelmarHand.ini of
// `site_folder` whole, copies the values into `running` (and the log's ShowAllLogs),
// writes or removes the autostart entry for `executable`, and writes the device and
// handheld data files with the categories `checked_categories` (WriteDeviceAndDataFiles,
// device files without a base station of the site as `without_station` says). The first
// failure ends the save; a failure before the file is written leaves the file and
// `running` as they were.
SettingsSaveResult SaveSettings(const Config& wanted, Config& running,
                                const std::string& site_folder, const std::string& executable,
                                Database& db, const std::vector<std::string>& checked_categories,
                                Logger& log, StationlessDeviceFiles without_station);

}  // namespace gateway
