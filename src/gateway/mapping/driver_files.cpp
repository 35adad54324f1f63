/*
 * Builds the driver's files for a site in a fixed order: first the device files, then the handheld
 * data files. It also decides what happens when the site's channels have no base station.
 * AskStationlessDeviceFiles runs before a run and turns the operator's answer into a
 * StationlessDeviceFiles choice. WriteSiteDeviceFiles acts on that choice, and
 * WriteDeviceAndDataFiles calls it and goes on to the data files only after it succeeds. Each
 * failure is logged where it is found and returned as the result's error.
 */
#include "gateway/mapping/driver_files.h"

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/log.h"
#include "gateway/core/operator_messages.h"
#include "gateway/mapping/device_registry.h"

namespace gateway {
namespace {

using exchange::G;

// "信道号1,2" or, for an empty HandSetDefCode, "全部信道".
std::string SiteChannels(const Config& config) {
  // A setting of spaces only is treated like an empty one here, so the text names every channel.
  if (config.hand_set_def_code.find_first_not_of(' ') == std::string::npos) return G("全部信道");
  return G("信道号") + config.hand_set_def_code;
}

// True when the device files would list no base station of the site. A registry that
// cannot be read counts as having stations: WriteDeviceFiles then reports why.
bool WithoutStation(Database& db, const Config& config) {
  try {
    return OpenHandJZ(db, config).rows.empty();
  } catch (const std::exception&) {
    return false;
  }
}

// Takes the result by value and gives it back with the error set and logged; ok keeps its value,
// false for a fresh result, so callers can return it directly.
DriverFilesResult Failed(DriverFilesResult result, std::string error, Logger& log) {
  result.error = std::move(error);
  log.WriteLog(Logger::kNormal, result.error);
  return result;
}

}  // namespace

StationlessDeviceFiles AskStationlessDeviceFiles(Database& db, const Config& config,
                                                 OperatorMessages& messages) {
  // Never returns kWarn. A registry that cannot be read also gives kWrite, so the run itself
  // reports the reason.
  if (!WithoutStation(db, config)) return StationlessDeviceFiles::kWrite;
  const std::string question = G("基站列表中没有本站点(") + SiteChannels(config) +
                               G(")的基站：生成的基站文件将没有基站，通讯程序连不上任何手持机。"
                                 "仍要生成基站及手持机文件吗?");
  return messages.AskYesNo(question, 2) ? StationlessDeviceFiles::kWrite
                                        : StationlessDeviceFiles::kKeep;
}

DriverFilesResult WriteSiteDeviceFiles(Database& db, const Config& config,
                                       const std::string& site_folder, Logger& log,
                                       StationlessDeviceFiles without_station) {
  DriverFilesResult result;
  std::string warning;
  // kWrite skips the registry check altogether. For kKeep and kWarn the check runs again here, so
  // a station registered after the question makes the run write normally.
  if (without_station != StationlessDeviceFiles::kWrite && WithoutStation(db, config)) {
    // Keeping the old files is a success with device_files_written false; WriteDeviceAndDataFiles
    // then still goes on to the data files.
    if (without_station == StationlessDeviceFiles::kKeep) {
      log.WriteLog(Logger::kNormal, G("未生成基站及手持机文件，原文件保留。"));
      result.ok = true;
      return result;
    }
    warning = G("基站文件中没有本站点(") + SiteChannels(config) +
              G(")的基站，通讯程序连不上任何手持机。请先登记基站(基站手持机设置，或 "
                "KelmarHand --add-station)，再生成设备文件。");
  }
  // The stationless warning is reported only after the files are written; when writing fails, only
  // the error comes back.
  DeviceResult devices = WriteDeviceFiles(db, config, site_folder);
  if (!devices.ok) return Failed(std::move(result), devices.message, log);
  result.ok = true;
  result.device_files_written = true;
  log.WriteLog(Logger::kNormal, G(kDeviceFilesWritten));
  if (!warning.empty()) {
    log.WriteLog(Logger::kNormal, warning);
    result.warnings.push_back(warning);
  }
  return result;
}

DriverFilesResult WriteDeviceAndDataFiles(Database& db, const Config& config,
                                          const std::string& site_folder,
                                          const std::vector<std::string>& checked_categories,
                                          Logger& log, StationlessDeviceFiles without_station) {
  DriverFilesResult result = WriteSiteDeviceFiles(db, config, site_folder, log, without_station);
  if (!result.ok) return result;
  // Set back to false so that a failure of the data files returns with ok false; it becomes true
  // again only when both steps succeeded.
  result.ok = false;
  result.data = WriteHandDataFiles(db, config, site_folder, checked_categories, log);
  // The data files' warnings are logged here and follow the device files' warnings in the list.
  for (const std::string& warning : result.data.warnings) {
    log.WriteLog(Logger::kNormal, warning);
    result.warnings.push_back(warning);
  }
  if (!result.data.ok) {
    result.error = result.data.error;  // the writer logged it
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace gateway
