// The udev rule `Orvex --set-port` writes for a base station's USB adapter: it keeps
// ModemManager from probing the station (its probes would garble the radio's frames), and
// matches the adapter by its vendor, model and serial number, so it follows the adapter
// from one USB socket to another. One file per station port, removed with the mapping.
#pragma once

#include <string>

#include "driver/admin/serial_devices.h"

namespace driver {

// The rule file's name for a station port: "99-kelmar-COM1.rules".
std::string UdevRuleFileName(const std::string& port);

// The rule's text for the adapter behind `port` of `site_folder`, or empty with the
// reason in `why_not` when the adapter cannot be matched safely: no USB ids or no serial
// number (a rule by model alone would catch every adapter of that model), or values a
// rule could not hold as they stand (quotes, backslashes, pattern characters).
std::string UdevRuleText(const std::string& port, const std::string& site_folder,
                         const SerialDevice& adapter, std::string* why_not);

}  // namespace driver
