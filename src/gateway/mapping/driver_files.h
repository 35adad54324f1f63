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

struct DriverFilesResult {
  bool ok = false;
  std::string error;                  // GBK: the failed step and why; empty when ok
  bool device_files_written = false;  // false when the operator kept the old ones
  HandDataFilesResult data;           // the data files (none for WriteSiteDeviceFiles)
  // GBK, one line each, every one also logged: what the operator must act on although the
  // files were written (device files without a base station, shared codes, record counts).
  std::vector<std::string> warnings;
};

// Writes the device files like WriteDeviceFiles. Device files that hold no base station on
// the site's channels (HandSetDefCode) leave the driver without a station: with `ask` the
// operator is asked first (AskYesNo), and No keeps the old device files; without `ask`
// (the command line) they are written and a warning says so. A failure is logged and
// returned.
DriverFilesResult WriteSiteDeviceFiles(Database& db, const Config& config,
                                       const std::string& program_folder, Logger& log,
                                       OperatorMessages* ask);

// WriteSiteDeviceFiles, then WriteHandDataFiles with `checked_categories`; the first
// failure ends the run. The data files' warnings join the device files' in `warnings`. On
// the console's thread `ask` may be the window's messages (they are shown on the window's
// thread); `db` must not be used by another thread meanwhile.
DriverFilesResult WriteDeviceAndDataFiles(Database& db, const Config& config,
                                          const std::string& program_folder,
                                          const std::vector<std::string>& checked_categories,
                                          Logger& log, OperatorMessages* ask);

}  // namespace gateway
