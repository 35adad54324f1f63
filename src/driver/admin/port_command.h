// The driver's port commands for installers: --list-ports shows every serial device of the
// PC with its stable name, its adapter, the station port it is mapped to and who holds it;
// --set-port and --unset-port write a station port's device into the settings file (and,
// run as root, the adapter's udev rule), so nobody edits the negated file by hand.
#pragma once

#include <optional>
#include <string>

#include "driver/admin/serial_devices.h"

namespace driver {

// What the port commands work on. Tests give fake device trees and a rules folder of
// their own; the PC's are the defaults.
struct PortCommand {
  std::string site_folder;      // ends with '/'
  bool folder_named = false;    // the site folder was named with --folder
  std::string programs_folder;  // where the driver file is; ends with '/'
  std::string driver_name;      // the driver's file name; its settings file is <name>.dat
  std::string port;             // COM1 ... COM8 (set, unset)
  std::string device;           // as given (set)
  DeviceRoots roots;
  std::string rules_folder = "/etc/udev/rules.d";
  bool system_rules = true;  // the rules folder is udev's own: udevadm reloads it

  // The PC's roots and rules folder, or those of KELMAR_SYSFS_ROOT, KELMAR_DEV_ROOT and
  // KELMAR_UDEV_RULES_DIR (tests).
  static PortCommand FromEnvironment();
};

// "COM1" ... "COM8" for a station port name in any letter case; nothing for anything else.
std::optional<std::string> StationPortName(const std::string& text);

// Why `folder` cannot be used as the site folder, for standard error, or empty. A folder
// `named` with --folder must be a site's, so that a typo writes no settings file into some
// other folder: it holds the driver file (a site that runs from one folder), KelmarHand.ini,
// the settings file <driver_name>.dat or TXT/. When the command `writes`, the folder must
// belong to this user unless the user is root (who acts for the folder's owner).
std::string SiteFolderProblem(const std::string& folder, const std::string& driver_name, bool named,
                              bool writes);

// Why `device` is no terminal device the driver could serve, or empty: it must exist and
// be a serial port or a pseudo-terminal (not the console, the controlling terminal or the
// pseudo-terminal multiplexer). A device another program holds, or that this user may not
// open, counts when the kernel lists it as a tty.
std::string TerminalProblem(const std::string& device, const DeviceRoots& roots);

// Each prints what it did on standard output and the reason of a failure on standard
// error. 0 on success, 1 when it could not be done.
int RunListPorts(const PortCommand& command);
int RunSetPort(const PortCommand& command);
int RunUnsetPort(const PortCommand& command);

}  // namespace driver
