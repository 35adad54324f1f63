// The serial devices of this PC as the kernel lists them under /sys/class/tty: each one's
// device node, the stable /dev/serial/by-id name udev made for it, and the USB adapter's
// vendor, model and serial number. What `Orvex --list-ports` shows and `Orvex --set-port`
// checks a device against.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace driver {

// Where the kernel's device tree and the device nodes are: "/sys" and "/dev" on a PC; a
// test gives a fake tree in a temporary folder.
struct DeviceRoots {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";  // every process's open files: who holds a device

  // The system's roots, or the folders named by KELMAR_SYSFS_ROOT and KELMAR_DEV_ROOT
  // (tests only: the fake tree of a test).
  static DeviceRoots FromEnvironment();
};

struct SerialDevice {
  std::string name;          // the kernel's name, e.g. ttyUSB0
  std::string path;          // the device node, e.g. /dev/ttyUSB0
  std::string by_id;         // /dev/serial/by-id/... when udev made one, else empty
  std::string vendor_id;     // USB idVendor, e.g. 0403 (empty when not a USB adapter)
  std::string product_id;    // USB idProduct
  std::string manufacturer;  // as the adapter names itself
  std::string product;
  std::string serial;  // the adapter's serial number (empty when it has none)
};

// Every tty of the device tree that is backed by a device: USB adapters (ttyUSB*, ttyACM*)
// and the like, and the ttyS* ports that have a real UART behind them (a ttyS* of type 0
// is a name the kernel keeps without hardware). Sorted by name.
std::vector<SerialDevice> ListSerialDevices(const DeviceRoots& roots);

// True when `a` and `b` name the same device: the same character device after links are
// followed (or the same file for anything else). False when either is missing.
bool SameDevice(const std::string& a, const std::string& b);

// The listed device that `path` names (a node, a by-id link, any link to one), if any.
std::optional<SerialDevice> FindSerialDevice(const DeviceRoots& roots, const std::string& path);

// "FTDI FT232R USB UART (0403:6001), serial A1B2C3"; empty when nothing is known. What the
// adapter calls itself is shown with its control characters escaped (PrintableText).
std::string AdapterText(const SerialDevice& device);

}  // namespace driver
