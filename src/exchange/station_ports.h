// Which device a base station's port name stands for, as the radio driver opens it: the
// line "[COMn] ==<device>" of the driver's settings file <driver file>.dat (every byte
// stored as its 256-complement), or /dev/ttyS<n-1> without one. Read here so that the
// gateway's check sees the same device as the driver without linking the driver.
#pragma once

#include <string>

#include "exchange/driver_settings_text.h"

namespace exchange {

// The number n of a port name COMn (any letter case, spaces around it allowed), n >= 1;
// 0 for any other name.
int StationPortNumber(const std::string& port_name);

// The device of port COMn from the driver's settings `settings` (ReadDriverSettings): the
// value of its "[COMn]" line (trimmed) when there is one that is not empty, otherwise
// /dev/ttyS<n-1>. Empty for a name that is no COMn, and for settings that are not usable:
// the device the driver would open is not known then.
std::string StationDevice(const DriverSettingsText& settings, const std::string& port_name);

}  // namespace exchange
