#include "driver/admin/serial_devices.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "exchange/printable_text.h"

namespace driver {
namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs attribute, without trailing blanks; empty when missing.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// The entries of `folder`; none when it cannot be read. Never throws: a process of /proc
// may end while its folder is read.
std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  return entries;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The USB device above a tty's device in the tree: the first folder with an idVendor, a
// few levels up (a ttyUSB's device is the adapter's interface, a ttyACM's the interface
// too; the USB device holds the ids and strings). Never leaves the sysfs root.
void ReadAdapter(const fs::path& sysfs, const fs::path& device_link, SerialDevice& device) {
  std::error_code error;
  fs::path root = fs::canonical(sysfs, error);
  if (error) return;
  fs::path folder = fs::canonical(device_link, error);
  if (error) return;
  for (int level = 0; level < 5 && StartsWith(folder.string(), root.string() + "/"); ++level) {
    if (fs::exists(folder / "idVendor", error)) {
      device.vendor_id = Attribute(folder / "idVendor");
      device.product_id = Attribute(folder / "idProduct");
      device.manufacturer = Attribute(folder / "manufacturer");
      device.product = Attribute(folder / "product");
      device.serial = Attribute(folder / "serial");
      return;
    }
    folder = folder.parent_path();
  }
}

}  // namespace

DeviceRoots DeviceRoots::FromEnvironment() {
  DeviceRoots roots;
  if (const char* sysfs = std::getenv("KELMAR_SYSFS_ROOT"); sysfs && *sysfs) roots.sysfs = sysfs;
  if (const char* dev = std::getenv("KELMAR_DEV_ROOT"); dev && *dev) roots.dev = dev;
  return roots;
}

bool SameDevice(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::vector<SerialDevice> ListSerialDevices(const DeviceRoots& roots) {
  std::vector<SerialDevice> devices;
  std::error_code error;
  const fs::path ttys = fs::path(roots.sysfs) / "class" / "tty";
  for (const fs::path& entry : Entries(ttys)) {
    const std::string name = entry.filename().string();
    // Virtual consoles and pseudo-terminals have no device behind them.
    if (!fs::exists(entry / "device", error)) continue;
    if (StartsWith(name, "ttyS") && Attribute(entry / "type") == "0") continue;
    SerialDevice device;
    device.name = name;
    device.path = (fs::path(roots.dev) / name).string();
    ReadAdapter(roots.sysfs, entry / "device", device);
    devices.push_back(device);
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.name < b.name; });

  // udev's stable names: links in /dev/serial/by-id to the device nodes.
  std::vector<std::string> links;
  for (const fs::path& entry : Entries(fs::path(roots.dev) / "serial" / "by-id"))
    links.push_back(entry.string());
  std::sort(links.begin(), links.end());
  for (SerialDevice& device : devices)
    for (const std::string& link : links)
      if (device.by_id.empty() && SameDevice(link, device.path)) device.by_id = link;
  return devices;
}

std::optional<SerialDevice> FindSerialDevice(const DeviceRoots& roots, const std::string& path) {
  for (const SerialDevice& device : ListSerialDevices(roots))
    if (SameDevice(path, device.path)) return device;
  return std::nullopt;
}

std::string AdapterText(const SerialDevice& device) {
  std::string text = exchange::PrintableText(device.manufacturer);
  if (!device.product.empty())
    text += (text.empty() ? "" : " ") + exchange::PrintableText(device.product);
  if (!device.vendor_id.empty())
    text += (text.empty() ? "(" : " (") + exchange::PrintableText(device.vendor_id) + ":" +
            exchange::PrintableText(device.product_id) + ")";
  if (!device.serial.empty())
    text += (text.empty() ? "serial " : ", serial ") + exchange::PrintableText(device.serial);
  return text;
}

}  // namespace driver
