// Orvex --list-ports, --set-port and --unset-port.
#include "driver/admin/port_command.h"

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
#include <functional>
#include <vector>

#include "driver/admin/settings_file.h"
#include "driver/admin/udev_rule.h"
#include "driver/radio/port_layer.h"
#include "exchange/columns.h"
#include "exchange/device_holders.h"
#include "exchange/driver_settings_text.h"
#include "exchange/file_names.h"
#include "exchange/printable_text.h"
#include "exchange/process_identity.h"
#include "exchange/run_as_owner.h"
#include "exchange/safe_file.h"
#include "exchange/station_ports.h"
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

// The kernel lists a tty with this device number: /sys/dev/char/<major>:<minor> is the
// device's folder, whose subsystem is the class tty; a device tree without that index (the
// tests' fake one) gives the number in /sys/class/tty/<name>/dev.
bool KernelTty(const DeviceRoots& roots, dev_t device) {
  const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  const fs::path sysfs(roots.sysfs);
  std::error_code error, class_error;
  const fs::path subsystem = fs::canonical(sysfs / "dev" / "char" / number / "subsystem", error);
  const fs::path ttys = fs::canonical(sysfs / "class" / "tty", class_error);
  if (!error && !class_error) return subsystem == ttys;
  fs::directory_iterator it(sysfs / "class" / "tty", error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string content;
    exchange::ReadFile((it->path() / "dev").string(), content);
    if (exchange::Trim(content) == number) return true;
  }
  return false;
}

std::string UserName(uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user ? user->pw_name : std::to_string(uid);
}

std::string SettingsPath(const PortCommand& command) {
  return command.site_folder + command.driver_name + ".dat";
}

// A device-derived text as the terminal shows it.
std::string Shown(const std::string& text) {
  return exchange::PrintableText(text);
}

// Why the settings file cannot be used, for standard error ("Orvex.dat is ..."), or empty.
std::string SettingsFault(const std::string& path, const exchange::DriverSettingsText& text) {
  using Fault = exchange::DriverSettingsText::Fault;
  const std::string remove = "; remove it, or put the driver's settings file there";
  switch (text.fault) {
    case Fault::kNone:
    case Fault::kMissing:
      return "";
    case Fault::kSymlink:
      return path + " is not a regular file but a symbolic link, which is never followed" + remove;
    case Fault::kNotRegular:
      return path + " is not a regular file" + remove;
    case Fault::kTooLarge:
      return path + " is too large to be the driver's settings file" + remove;
    case Fault::kUnreadable:
      return path + " cannot be read (" + std::strerror(text.error) +
             "): it must be readable by the site folder's owner";
    case Fault::kNotSettings:
      return path + " is not the driver's settings file: line " + std::to_string(text.bad_line) +
             " is no \"[key] ==value\" line once its bytes are turned back" +
             (text.plain ? " (the file holds plain text: the driver stores every byte negated)"
                         : "") +
             remove;
  }
  return "";
}

// The settings file as the folder's owner reads it; false with the fault on standard
// error when it cannot be used.
bool ReadUsableSettings(const PortCommand& command, exchange::DriverSettingsText& text) {
  text = exchange::ReadDriverSettings(SettingsPath(command));
  const std::string fault = SettingsFault(SettingsPath(command), text);
  if (fault.empty()) return true;
  std::fprintf(stderr, "Orvex: %s\n", fault.c_str());
  return false;
}

// "1234 (Orvex, the driver of this folder), 2345 (minicom)"; a process that holds the
// master side of a pseudo-terminal is its far end.
std::string HoldersText(const PortCommand& command, const exchange::DeviceHolders& scan,
                        const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return "no other program";
  const std::string driver =
      exchange::ExecutableIdentity(command.programs_folder + command.driver_name);
  std::string text;
  for (const exchange::DeviceHolder& holder : scan.Of(info.st_rdev)) {
    text += (text.empty() ? "" : ", ") + std::to_string(holder.pid) + " (" + Shown(holder.program);
    if (!holder.executable.empty() && holder.executable == driver)
      text += ", the driver of this folder";
    if (holder.far_end) text += ", the line's far end";
    text += ")";
  }
  return text.empty() ? "no other program" : text;
}

// Runs udevadm with `arguments` and waits for it. Empty on success, else why not.
std::string RunUdevadm(const std::vector<std::string>& arguments) {
  std::string program;
  // Root runs it: only from the system's own folders.
  for (const char* candidate : {"/usr/bin/udevadm", "/bin/udevadm"})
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

// Writes the mapping of the port (or removes it when `device` is empty) into the settings
// file, keeping its other settings. Runs as the folder's owner. Prints the reason of a
// failure.
bool WriteMapping(const PortCommand& command, const std::optional<std::string>& device) {
  const SettingsFile settings(SettingsPath(command));
  const bool written =
      device ? settings.WriteSetting(command.port, *device) : settings.RemoveSetting(command.port);
  if (!written) {
    std::fprintf(stderr, "Orvex: cannot write %s: %s\n", settings.path().c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// The owner's part of --set-port: the device must serve no other station port of the
// settings file, then the mapping is written. 0, or 1 with the reason on standard error.
int MapPort(const PortCommand& command, const std::string& stored, const std::string& note) {
  exchange::DriverSettingsText text;
  if (!ReadUsableSettings(command, text)) return 1;
  // Two station ports cannot share a line: the driver opens each device exclusively.
  for (int n = 1; n <= kStationPorts; ++n) {
    const std::string other = "COM" + std::to_string(n);
    if (other != command.port && exchange::DriverSetting(text, other) &&
        SameDevice(exchange::StationDevice(text, other), command.device)) {
      std::fprintf(stderr,
                   "Orvex: %s is already the station port %s: a device serves one station "
                   "port (Orvex --unset-port %s frees it)\n",
                   Shown(command.device).c_str(), other.c_str(), other.c_str());
      return 1;
    }
  }
  if (!WriteMapping(command, stored)) return 1;
  std::printf("%s -> %s (in %s)\n%s", command.port.c_str(), Shown(stored).c_str(),
              SettingsPath(command).c_str(), note.c_str());
  return 0;
}

// The owner's part of --unset-port.
int UnmapPort(const PortCommand& command) {
  exchange::DriverSettingsText text;
  if (!ReadUsableSettings(command, text) || !WriteMapping(command, std::nullopt)) return 1;
  std::printf("%s -> %s (the default, in %s)\n", command.port.c_str(),
              DefaultDevicePath(command.port).c_str(), SettingsPath(command).c_str());
  return 0;
}

// Runs the owner's part of a command (RunAsFolderOwner): 0, or 1 when it failed or could
// not run.
int AsFolderOwner(const PortCommand& command, const std::function<int()>& part) {
  std::string error;
  const int rc =
      exchange::RunAsFolderOwner(command.site_folder, command.argc, command.argv, part, &error);
  if (rc < 0) std::fprintf(stderr, "Orvex: %s\n", error.c_str());
  return rc == 0 ? 0 : 1;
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
    return "the device " + Shown(device) + " " +
           (reason == ENOENT ? std::string("does not exist") : std::strerror(reason)) +
           ": name a serial port such as /dev/serial/by-id/... (Orvex --list-ports lists them)";
  }
  if (S_ISCHR(info.st_mode) && !NeverAStation(info.st_rdev) &&
      (exchange::PseudoTerminalNumber(info.st_rdev) >= 0 || KernelTty(roots, info.st_rdev)))
    return "";
  return Shown(device) +
         " is not a terminal device: name a serial port such as /dev/serial/by-id/... "
         "(Orvex --list-ports lists them)";
}

int RunListPorts(const PortCommand& command) {
  if (std::string problem =
          SiteFolderProblem(command.site_folder, command.driver_name, command.folder_named, false);
      !problem.empty()) {
    std::fprintf(stderr, "Orvex: %s\n", problem.c_str());
    return 1;
  }
  // What root sees is taken first (the device tree, every process's open files); the
  // settings file and the devices it names are then looked at as the folder's owner.
  const std::vector<SerialDevice> devices = ListSerialDevices(command.roots);
  const exchange::DeviceHolders holders = exchange::DeviceHolders::Scan(command.roots.proc);
  if (::geteuid() == 0) {
    std::string error;
    if (!exchange::ActAsFolderOwner(command.site_folder, command.argc, command.argv, &error)) {
      std::fprintf(stderr, "Orvex: %s\n", error.c_str());
      return 1;
    }
  }
  const exchange::DriverSettingsText settings = exchange::ReadDriverSettings(SettingsPath(command));
  const std::string fault = SettingsFault(SettingsPath(command), settings);
  struct Mapping {
    std::string port;
    std::string device;
    bool explicit_line;
    bool shown = false;
  };
  std::vector<Mapping> mappings;
  for (int n = 1; fault.empty() && n <= kStationPorts; ++n) {
    const std::string port = "COM" + std::to_string(n);
    const bool explicit_line = exchange::DriverSetting(settings, port).has_value();
    // The default device is a node of the device tree's /dev (another one in tests).
    const std::string device =
        explicit_line
            ? exchange::StationDevice(settings, port)
            : (fs::path(command.roots.dev) / fs::path(DefaultDevicePath(port)).filename()).string();
    mappings.push_back({port, device, explicit_line});
  }
  auto show = [&](const std::string& path, const SerialDevice* device) {
    std::printf("%s\n", Shown(path).c_str());
    if (device && !device->by_id.empty())
      std::printf("  stable name:  %s\n", Shown(device->by_id).c_str());
    if (device && !AdapterText(*device).empty())
      std::printf("  adapter:      %s\n", AdapterText(*device).c_str());
    std::string ports;
    for (Mapping& mapping : mappings)
      if (SameDevice(mapping.device, path)) {
        ports += (ports.empty() ? "" : ", ") + mapping.port +
                 (mapping.explicit_line ? "" : " (default)");
        mapping.shown = true;
      }
    if (!fault.empty()) ports = "unknown: the settings file cannot be read";
    std::printf("  station port: %s\n", ports.empty() ? "none" : ports.c_str());
    std::printf("  held by:      %s\n", HoldersText(command, holders, path).c_str());
  };

  std::printf("Serial devices (station ports of %s):\n", SettingsPath(command).c_str());
  for (const SerialDevice& device : devices) show(device.path, &device);
  // Mapped devices that are not in the kernel's list: pseudo-terminals, or an adapter that
  // is not plugged in.
  for (Mapping& mapping : mappings) {
    if (mapping.shown || !mapping.explicit_line) continue;
    struct stat info;
    if (::stat(mapping.device.c_str(), &info) != 0) {
      std::printf("%s\n  station port: %s\n  missing:      %s\n", Shown(mapping.device).c_str(),
                  mapping.port.c_str(), std::strerror(errno));
      mapping.shown = true;
      continue;
    }
    show(mapping.device, nullptr);
  }
  if (devices.empty() &&
      std::none_of(mappings.begin(), mappings.end(), [](const Mapping& m) { return m.shown; }))
    std::printf("  none\n");
  if (holders.unseen() > 0)
    std::printf(
        "Programs of other users that hold a device are not shown: run the command as "
        "root to see them all.\n");
  if (fault.empty()) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "Orvex: %s\n", fault.c_str());
  return 1;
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
  // The device is the installer's own argument: looked at (never opened) with this
  // command's rights, as is the device tree.
  if (std::string problem = TerminalProblem(command.device, command.roots); !problem.empty()) {
    std::fprintf(stderr, "Orvex: %s\n", problem.c_str());
    return 1;
  }
  std::error_code error;
  std::string stored = fs::absolute(command.device, error).lexically_normal().string();
  const std::optional<SerialDevice> adapter = FindSerialDevice(command.roots, command.device);
  std::string note;
  if (adapter && !adapter->by_id.empty() && stored != adapter->by_id) {
    note = "  stored by its stable name: " + Shown(command.device) +
           " may be named differently after the next start of the PC\n";
    stored = adapter->by_id;
  }
  if (AsFolderOwner(command, [&] { return MapPort(command, stored, note); }) != 0) return 1;

  // The udev rule follows the mapping: a port mapped anew loses the rule of its old adapter.
  std::string why_not;
  std::string rule;
  if (adapter)
    rule = UdevRuleText(command.port, command.site_folder, *adapter, &why_not);
  else
    why_not = Shown(command.device) + " is no serial adapter the kernel lists (a pseudo-terminal?)";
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
  // udev's rules are everyone's to read, whatever this program's own umask keeps private.
  const mode_t kept_umask = ::umask(022);
  const bool written = exchange::ReplaceFile(path, rule, 0644);
  const int reason = errno;
  ::umask(kept_umask);
  if (!written) {
    std::fprintf(stderr, "Orvex: the mapping is written, but not the udev rule %s: %s\n",
                 path.c_str(), std::strerror(reason));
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
  if (AsFolderOwner(command, [&] { return UnmapPort(command); }) != 0) return 1;
  RemoveRule(command, true);
  return 0;
}

}  // namespace driver
