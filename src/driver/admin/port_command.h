// The driver's port commands for installers: --list-ports shows every serial device of the
// PC with its stable name, its adapter, the station port it is mapped to and who holds it;
// --set-port and --unset-port write a station port's device into the settings file (and,
// run as root, the adapter's udev rule), so nobody edits the negated file by hand. Run as
// root, they keep root for what needs it (the device tree, every process's open files, the
// rule and udevadm) and touch the site folder (the settings file, the devices it names)
// with its owner's rights only: its owner could put anything there.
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
  bool system_rules = true;           // the rules folder is udev's own: udevadm reloads it
  int argc = 0;                       // the command line, for the message when root cannot act as
  const char* const* argv = nullptr;  // the folder's owner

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

// Why `device` is no terminal device the driver could serve, or empty: it must be a
// character device whose number the kernel lists as a tty, or a pseudo-terminal, and not
// the console, a virtual console, the controlling terminal or the pseudo-terminal
// multiplexer. Decided from the device number and the device tree alone: the device is
// never opened (opening a serial port raises its modem lines; opening a device that is no
// terminal may do anything, a watchdog's starts it).
std::string TerminalProblem(const std::string& device, const DeviceRoots& roots);

// Each prints what it did on standard output and the reason of a failure on standard
// error. 0 on success, 1 when it could not be done.
int RunListPorts(const PortCommand& command);
int RunSetPort(const PortCommand& command);
int RunUnsetPort(const PortCommand& command);

}  // namespace driver
