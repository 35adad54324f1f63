// KelmarHand --check's look at the base stations' ports: the driver's settings file that
// maps each port name to its device, and each registered station's device (there, a
// terminal this user may read and write, held by no program but this folder's driver).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "exchange/device_holders.h"
#include "exchange/driver_settings_text.h"
#include "gateway/check_report.h"
#include "gateway/core/config.h"
#include "gateway/core/driver_process.h"

namespace gateway {

class Database;

// Reads the driver's settings file <site_folder><driver_file_name>.dat and reports it: an
// error naming the file and its fault when it is there but cannot be read as the driver's
// settings (a link, not a regular file, unreadable, not its negated text). Returns what
// was read, for the stations' devices.
exchange::DriverSettingsText CheckDriverSettingsFile(CheckReport& report,
                                                     const std::string& site_folder,
                                                     const std::string& driver_file_name);

// One line for each station registered on the site's channels. `holders` is the look at
// the processes' open files the check took when it started (as root, before it took the
// folder owner's rights); when it could not see every process, the station's line says so.
void CheckStationPorts(CheckReport& report, Database& db, const DriverSite& driver,
                       const Config& config, const exchange::DriverSettingsText& settings,
                       const exchange::DeviceHolders& holders);

// The account the check runs as, with the groups that decide its access to a device.
struct CheckAccount {
  uid_t uid = 0;
  std::string name;
  std::vector<gid_t> account_groups;  // the groups the group database gives the account
  std::vector<gid_t> process_groups;  // the groups this process has now (a login's, until
                                      // the next login)
  static CheckAccount Current();
};

// Why `account` cannot read and write the station device `device` (owner, group and mode
// in `info`) and what to do, for the station's line (UTF-8): the device's mode leaves its
// group (or, for the account's own device, its owner) without reading and writing; the
// account is not in the device's group; the account is in it but this process is not yet;
// or none of these.
std::string DeviceAccessAdvice(const std::string& device, const struct stat& info,
                               const CheckAccount& account);

}  // namespace gateway
