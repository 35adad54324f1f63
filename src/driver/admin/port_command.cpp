// Orvex --list-ports, --set-port and --unset-port.
#include "driver/admin/port_command.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "driver/admin/settings_file.h"
#include "driver/admin/udev_rule.h"
#include "driver/radio/port_layer.h"
#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/process_identity.h"
#include "exchange/safe_file.h"
#include "exchange/text_lines.h"

extern char** environ;

namespace driver {
namespace {

namespace fs = std::filesystem;

constexpr int kStationPorts = 8;

// The major numbers of the console, the controlling terminal and the multiplexer (5) and
// of the virtual consoles (4, minors below 64): terminals, but never a base station.
bool NeverAStation(dev_t device) {
  return major(device) == 5 || (major(device) == 4 && minor(device) < 64);
}

// The kernel lists a tty with this device number under /sys/class/tty/<name>/dev.
bool KernelTty(const DeviceRoots& roots, dev_t device) {
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::error_code error;
  fs::directory_iterator it(fs::path(roots.sysfs) / "class" / "tty", error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string content;
    exchange::ReadFile((it->path() / "dev").string(), content);
    if (exchange::Trim(content) == wanted) return true;
  }
  return false;
}

std::string UserName(uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user ? user->pw_name : std::to_string(uid);
}

SettingsFile SettingsOf(const PortCommand& command) {
  return SettingsFile(command.site_folder + command.driver_name + ".dat");
}

// "1234 (Orvex, the driver of this folder), 2345 (minicom)".
std::string HoldersText(const PortCommand& command, const std::vector<PortHolder>& holders) {
  const std::string driver =
      exchange::ExecutableIdentity(command.programs_folder + command.driver_name);
  std::string text;
  for (const PortHolder& holder : holders)
    text +=
        (text.empty() ? "" : ", ") + std::to_string(holder.pid) + " (" + holder.program +
        (!holder.executable.empty() && holder.executable == driver ? ", the driver of this folder)"
                                                                   : ")");
  return text.empty() ? "no other program" : text;
}

// Runs udevadm with `arguments` and waits for it. Empty on success, else why not.
std::string RunUdevadm(const std::vector<std::string>& arguments) {
  std::string program;
  for (const char* candidate :
       {"/usr/bin/udevadm", "/bin/udevadm", "/usr/sbin/udevadm", "/sbin/udevadm"})
    if (::access(candidate, X_OK) == 0) {
      program = candidate;
      break;
    }
  if (program.empty()) return "udevadm is not installed";
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
      rc != 0)
    return program + ": " + std::strerror(rc);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "udevadm " + arguments.front() + " failed";
}

// udev reads the rules folder again and applies it to the ttys present. A failure is only
// noted: the rule still takes effect when the adapter is plugged in again or at the next
// boot.
void ReloadUdev(const PortCommand& command) {
  if (!command.system_rules) {
    std::printf("  udevadm not run: %s is not udev's rules folder\n", command.rules_folder.c_str());
    return;
  }
  std::string failure = RunUdevadm({"control", "--reload"});
  if (failure.empty())
    failure = RunUdevadm({"trigger", "--action=change", "--subsystem-match=tty"});
  if (failure.empty())
    std::printf("  udev reloaded its rules\n");
  else
    std::printf(
        "  note: %s; the rule takes effect when the adapter is plugged in again or at "
        "the next start of the PC\n",
        failure.c_str());
}

// Removes the port's rule file when there is one. Prints what happened.
void RemoveRule(const PortCommand& command, bool reload) {
  const std::string path = command.rules_folder + "/" + UdevRuleFileName(command.port);
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  if (::geteuid() != 0) {
    std::printf("  note: the udev rule %s stays; run the command as root to remove it\n",
                path.c_str());
    return;
  }
  if (::unlink(path.c_str()) != 0) {
    std::fprintf(stderr, "Orvex: cannot remove the udev rule %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return;
  }
  std::printf("  removed the udev rule %s\n", path.c_str());
  if (reload) ReloadUdev(command);
}

// The settings file written by root belongs to the folder's owner, as the driver writes it
// too.
bool GiveToFolderOwner(const PortCommand& command, const std::string& path) {
  if (::geteuid() != 0) return true;
  struct stat folder;
  if (::stat(command.site_folder.c_str(), &folder) != 0) return false;
  // lchown: a link the owner put in the file's place meanwhile is never followed.
  return ::lchown(path.c_str(), folder.st_uid, folder.st_gid) == 0;
}

bool WriteMapping(const PortCommand& command, const std::optional<std::string>& device) {
  const SettingsFile settings = SettingsOf(command);
  // Its other settings are kept, so they must be readable: a link or anything but a file in
  // its place is refused rather than replaced.
  struct stat info;
  if (::lstat(settings.path().c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    std::fprintf(stderr,
                 "Orvex: %s is not a regular file; remove it or put the settings file there\n",
                 settings.path().c_str());
    return false;
  }
  const bool written =
      device ? settings.WriteSetting(command.port, *device) : settings.RemoveSetting(command.port);
  if (!written) {
    std::fprintf(stderr, "Orvex: cannot write %s: %s\n", settings.path().c_str(),
                 std::strerror(errno));
    return false;
  }
  if (::access(settings.path().c_str(), F_OK) == 0 &&
      !GiveToFolderOwner(command, settings.path())) {
    std::fprintf(stderr, "Orvex: cannot give %s to the folder's owner: %s\n",
                 settings.path().c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

PortCommand PortCommand::FromEnvironment() {
  PortCommand command;
  command.roots = DeviceRoots::FromEnvironment();
  if (const char* rules = std::getenv("KELMAR_UDEV_RULES_DIR"); rules && *rules) {
    command.rules_folder = rules;
    command.system_rules = false;
  }
  return command;
}

std::optional<std::string> StationPortName(const std::string& text) {
  const std::string upper = exchange::UpperAscii(text);
  if (upper.size() == 4 && upper.compare(0, 3, "COM") == 0 && upper[3] >= '1' &&
      upper[3] <= '0' + kStationPorts)
    return upper;
  return std::nullopt;
}

std::string SiteFolderProblem(const std::string& folder_path, const std::string& driver_name,
                              bool named, bool writes) {
  std::string folder = folder_path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    const int reason = errno;
    return "the folder " + folder + " cannot be used: " + std::strerror(reason);
  }
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  if (named) {
    bool site = false;
    for (const std::string& name :
         {driver_name, std::string("KelmarHand.ini"), driver_name + ".dat", std::string("TXT")}) {
      struct stat entry;
      site = site || ::lstat(exchange::JoinPath(folder, name).c_str(), &entry) == 0;
    }
    if (!site)
      return folder + " is no site folder: it holds no " + driver_name + ", KelmarHand.ini, " +
             driver_name + ".dat or TXT/; name the folder of the site";
  }
  if (writes && ::geteuid() != 0 && info.st_uid != ::geteuid())
    return "the folder " + folder + " belongs to " + UserName(info.st_uid) +
           ": run the command as root (who takes that user's rights) or as " +
           UserName(info.st_uid);
  return "";
}

std::string TerminalProblem(const std::string& device, const DeviceRoots& roots) {
  struct stat info;
  if (::stat(device.c_str(), &info) != 0) {
    const int reason = errno;
    return "the device " + device + " " +
           (reason == ENOENT ? std::string("does not exist") : std::strerror(reason)) +
           ": name a serial port such as /dev/serial/by-id/... (Orvex --list-ports lists them)";
  }
  const std::string not_terminal =
      device +
      " is not a terminal device: name a serial port such as /dev/serial/by-id/... "
      "(Orvex --list-ports lists them)";
  if (S_ISCHR(info.st_mode) && NeverAStation(info.st_rdev)) return not_terminal;
  // Opened without becoming the controlling terminal and without waiting for a carrier.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal ? "" : not_terminal;
  }
  // Held exclusively by a running driver, or not this user's to open: the kernel's list
  // of ttys still tells.
  const int reason = errno;
  if (S_ISCHR(info.st_mode) && KernelTty(roots, info.st_rdev)) return "";
  if (!S_ISCHR(info.st_mode)) return not_terminal;
  return device + " cannot be opened (" + std::strerror(reason) + ") and is not a serial port";
}

int RunListPorts(const PortCommand& command) {
  if (std::string problem =
          SiteFolderProblem(command.site_folder, command.driver_name, command.folder_named, false);
      !problem.empty()) {
    std::fprintf(stderr, "Orvex: %s\n", problem.c_str());
    return 1;
  }
  const SettingsFile settings = SettingsOf(command);
  struct Mapping {
    std::string port;
    std::string device;
    bool explicit_line;
    bool shown = false;
  };
  std::vector<Mapping> mappings;
  for (int n = 1; n <= kStationPorts; ++n) {
    const std::string port = "COM" + std::to_string(n);
    const bool explicit_line = settings.ReadSetting(port).has_value();
    // The default device is a node of the device tree's /dev (another one in tests).
    const std::string device =
        explicit_line
            ? DevicePathOf(settings, port)
            : (fs::path(command.roots.dev) / fs::path(DefaultDevicePath(port)).filename()).string();
    mappings.push_back({port, device, explicit_line});
  }
  auto show = [&](const std::string& title, const std::string& path, const SerialDevice* device) {
    std::printf("%s\n", title.c_str());
    if (device && !device->by_id.empty())
      std::printf("  stable name:  %s\n", device->by_id.c_str());
    if (device && !AdapterText(*device).empty())
      std::printf("  adapter:      %s\n", AdapterText(*device).c_str());
    std::string ports;
    for (Mapping& mapping : mappings)
      if (SameDevice(mapping.device, path)) {
        ports += (ports.empty() ? "" : ", ") + mapping.port +
                 (mapping.explicit_line ? "" : " (default)");
        mapping.shown = true;
      }
    std::printf("  station port: %s\n", ports.empty() ? "none" : ports.c_str());
    std::printf("  held by:      %s\n",
                HoldersText(command, HoldersOf(command.roots, path)).c_str());
  };

  std::printf("Serial devices (station ports of %s%s.dat):\n", command.site_folder.c_str(),
              command.driver_name.c_str());
  const std::vector<SerialDevice> devices = ListSerialDevices(command.roots);
  for (const SerialDevice& device : devices) show(device.path, device.path, &device);
  // Mapped devices that are not in the kernel's list: pseudo-terminals, or an adapter that
  // is not plugged in.
  for (Mapping& mapping : mappings) {
    if (mapping.shown || !mapping.explicit_line) continue;
    struct stat info;
    if (::stat(mapping.device.c_str(), &info) != 0) {
      std::printf("%s\n  station port: %s\n  missing:      %s\n", mapping.device.c_str(),
                  mapping.port.c_str(), std::strerror(errno));
      mapping.shown = true;
      continue;
    }
    show(mapping.device, mapping.device, nullptr);
  }
  if (devices.empty() &&
      std::none_of(mappings.begin(), mappings.end(), [](const Mapping& m) { return m.shown; }))
    std::printf("  none\n");
  return 0;
}

int RunSetPort(const PortCommand& command) {
  if (std::string problem =
          SiteFolderProblem(command.site_folder, command.driver_name, command.folder_named, true);
      !problem.empty()) {
    std::fprintf(stderr, "Orvex: %s\n", problem.c_str());
    return 1;
  }
  if (command.device.find_first_of("\r\n") != std::string::npos) {
    std::fprintf(stderr, "Orvex: the device name holds a line break\n");
    return 1;
  }
  if (std::string problem = TerminalProblem(command.device, command.roots); !problem.empty()) {
    std::fprintf(stderr, "Orvex: %s\n", problem.c_str());
    return 1;
  }
  // Two station ports cannot share a line: the driver opens each device exclusively.
  const SettingsFile settings = SettingsOf(command);
  for (int n = 1; n <= kStationPorts; ++n) {
    const std::string other = "COM" + std::to_string(n);
    if (other != command.port && settings.ReadSetting(other) &&
        SameDevice(DevicePathOf(settings, other), command.device)) {
      std::fprintf(stderr,
                   "Orvex: %s is already the station port %s: a device serves one station "
                   "port (Orvex --unset-port %s frees it)\n",
                   command.device.c_str(), other.c_str(), other.c_str());
      return 1;
    }
  }
  std::error_code error;
  std::string stored = fs::absolute(command.device, error).lexically_normal().string();
  const std::optional<SerialDevice> adapter = FindSerialDevice(command.roots, command.device);
  std::string note;
  if (adapter && !adapter->by_id.empty() && stored != adapter->by_id) {
    note = "  stored by its stable name: " + command.device +
           " may be named differently after the next start of the PC\n";
    stored = adapter->by_id;
  }
  if (!WriteMapping(command, stored)) return 1;
  std::printf("%s -> %s (in %s%s.dat)\n%s", command.port.c_str(), stored.c_str(),
              command.site_folder.c_str(), command.driver_name.c_str(), note.c_str());

  // The udev rule follows the mapping: a port mapped anew loses the rule of its old adapter.
  std::string why_not;
  std::string rule;
  if (adapter)
    rule = UdevRuleText(command.port, command.site_folder, *adapter, &why_not);
  else
    why_not = command.device + " is no serial adapter the kernel lists (a pseudo-terminal?)";
  if (rule.empty()) {
    RemoveRule(command, true);
    std::printf("  no udev rule: %s\n", why_not.c_str());
    return 0;
  }
  if (::geteuid() != 0) {
    std::printf("  no udev rule: run the command as root to keep ModemManager away from %s\n",
                AdapterText(*adapter).c_str());
    return 0;
  }
  struct stat rules;
  if (::stat(command.rules_folder.c_str(), &rules) != 0 || !S_ISDIR(rules.st_mode)) {
    std::printf("  no udev rule: there is no folder %s (is udev installed?)\n",
                command.rules_folder.c_str());
    return 0;
  }
  const std::string path = command.rules_folder + "/" + UdevRuleFileName(command.port);
  if (!exchange::ReplaceFile(path, rule, 0644)) {
    std::fprintf(stderr, "Orvex: the mapping is written, but not the udev rule %s: %s\n",
                 path.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("  udev rule %s: ModemManager leaves %s alone\n", path.c_str(),
              AdapterText(*adapter).c_str());
  ReloadUdev(command);
  return 0;
}

int RunUnsetPort(const PortCommand& command) {
  if (std::string problem =
          SiteFolderProblem(command.site_folder, command.driver_name, command.folder_named, true);
      !problem.empty()) {
    std::fprintf(stderr, "Orvex: %s\n", problem.c_str());
    return 1;
  }
  if (!WriteMapping(command, std::nullopt)) return 1;
  std::printf("%s -> %s (the default, in %s%s.dat)\n", command.port.c_str(),
              DefaultDevicePath(command.port).c_str(), command.site_folder.c_str(),
              command.driver_name.c_str());
  RemoveRule(command, true);
  return 0;
}

}  // namespace driver
