// KelmarHand --check: looks at everything a service day needs, one line a part, and changes
// nothing (no table, file, registration or login): the site folder and its modes, the
// settings, the database, the POS server, the driver file, the station ports, the files the
// driver reads and the handheld codes.
#pragma once

#include <string>

#include "exchange/device_holders.h"
#include "exchange/site_folders.h"

namespace gateway {

// Runs every check of the site in `folders` (its data in the site folder, the driver in
// the programs' folder) and prints a line for each (UTF-8):
// "正常：" what is right, "错误：" what stops a service day, with what to do, and "警告："
// what works but should be looked at; then a summary. Returns 0 when no line is an
// error, 1 otherwise (warnings alone do not fail). `holders` is the look at every
// process's open files taken before the check gave up root, if it ran as root: the
// programs that hold a station's port.
int RunCheck(const exchange::SiteFolders& folders, const exchange::DeviceHolders& holders);

}  // namespace gateway
