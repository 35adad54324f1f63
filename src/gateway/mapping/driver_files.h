// The files the radio driver reads, written in one run: first the device files
// (TXT/基站.TXT and TXT/点菜机.TXT), then the handheld data files. The console's
// "手持机数据下载", the settings save and KelmarHand --write-files all go through it, so a
// download never goes out over device lists older than the data.
#pragma once

#include <string>
#include <vector>

#include "gateway/mapping/data_files.h"

namespace gateway {

class Database;
class Logger;
class OperatorMessages;
struct Config;

// What a run does with device files that would hold no base station on the site's channels
// (HandSetDefCode): such files leave the driver without a station.
enum class StationlessDeviceFiles {
  kWarn,   // write them and add a warning (the command line)
  kWrite,  // write them (the operator said yes)
  kKeep,   // keep the old device files and go on (the operator said no)
};

// Asks the operator (AskYesNo) whether to write device files that would hold no base
// station of the site, and gives the answer as the choice for the runs below; kWrite when a
// station is there or the registry cannot be read (the run then reports why). The console
// asks before its run starts, so no handheld's request waits on the answer.
StationlessDeviceFiles AskStationlessDeviceFiles(Database& db, const Config& config,
                                                 OperatorMessages& messages);

struct DriverFilesResult {
  bool ok = false;
  std::string error;                  // GBK: the failed step and why; empty when ok
  bool device_files_written = false;  // false when the old ones were kept
  HandDataFilesResult data;           // the data files (none for WriteSiteDeviceFiles)
  // GBK, one line each, every one also logged: what the operator must act on although the
  // files were written (device files without a base station, shared codes, record counts).
  std::vector<std::string> warnings;
};

// Writes the device files like WriteDeviceFiles; device files without a base station of
// the site as `without_station` says. A failure is logged and returned.
DriverFilesResult WriteSiteDeviceFiles(Database& db, const Config& config,
                                       const std::string& site_folder, Logger& log,
                                       StationlessDeviceFiles without_station);

// WriteSiteDeviceFiles, then WriteHandDataFiles with `checked_categories`; the first
// failure ends the run. The data files' warnings join the device files' in `warnings`.
DriverFilesResult WriteDeviceAndDataFiles(Database& db, const Config& config,
                                          const std::string& site_folder,
                                          const std::vector<std::string>& checked_categories,
                                          Logger& log, StationlessDeviceFiles without_station);

}  // namespace gateway
