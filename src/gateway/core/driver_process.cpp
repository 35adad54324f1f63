#include "gateway/core/driver_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/process_identity.h"
#include "exchange/text_lines.h"

extern char** environ;

namespace gateway {
namespace {

// The driver instance endpoint of the site.
std::string InstanceEndpointOf(const DriverSite& site) {
  return exchange::JoinPath(exchange::LinkFolder(site.site_folder), exchange::kDriverInstanceName);
}

// The arguments after the program's name, as the driver of `site` is started with them.
std::vector<std::string> DriverArguments(const DriverSite& site, int64_t endpoint) {
  std::vector<std::string> arguments{std::to_string(endpoint)};
  if (site.hand_folder) {
    arguments.push_back("--folder");
    arguments.push_back(site.site_folder);
  }
  return arguments;
}

// True when process `pid` was started for the site of `site`: the folder it was told, or
// none when the site is the one beside the driver's file. The driver never changes its
// command line, so for a process that runs the driver file this is the site it serves.
bool ServesSite(int64_t pid, const DriverSite& site) {
  std::string command_line;
  if (!exchange::ReadFile("/proc/" + std::to_string(pid) + "/cmdline", command_line)) return false;
  std::vector<std::string> words;
  size_t start = 0;
  while (start < command_line.size()) {
    size_t end = command_line.find('\0', start);
    if (end == std::string::npos) end = command_line.size();
    words.push_back(command_line.substr(start, end - start));
    start = end + 1;
  }
  std::string told;
  for (size_t i = 1; i + 1 < words.size(); ++i)
    if (words[i] == "--folder") told = words[i + 1];
  if (!site.hand_folder) return told.empty();
  return told == site.site_folder;
}

// The pidfd calls through syscall(): the glibc 2.36 header declares them without C
// linkage, so a C++ program cannot link against its wrappers.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdSignal(int handle, int signal) {
  return ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
}

// ClassifyDriver for `identity`, the driver file's path as ExecutableIdentity gives it.
DriverRun Classify(int64_t pid, const std::string& identity, const DriverSite& site) {
  const std::string running = exchange::ProcessExecutable(pid);
  if (running.empty()) return DriverRun::kNone;
  if (running == identity) return ServesSite(pid, site) ? DriverRun::kCurrent : DriverRun::kNone;
  if (running == identity + std::string(exchange::kReplacedFileMark) &&
      exchange::HoldsBoundSocket(pid, InstanceEndpointOf(site)))
    return DriverRun::kReplaced;
  return DriverRun::kNone;
}

}  // namespace

DriverSite DriverSite::InFolder(const std::string& folder, const std::string& driver_file_name) {
  DriverSite site;
  site.executable = exchange::JoinPath(folder, driver_file_name);
  site.site_folder = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  return site;
}

DriverSite DriverOf(const Identity& identity, const std::string& driver_file_name) {
  DriverSite site;
  site.executable = exchange::JoinPath(identity.programs_folder, driver_file_name);
  site.site_folder = identity.site_folder;
  site.hand_folder = identity.hand_site_to_driver;
  return site;
}

DriverRun ClassifyDriver(int64_t pid, const DriverSite& site) {
  return Classify(pid, exchange::ExecutableIdentity(site.executable), site);
}

DriverProcesses FindDriverProcesses(const DriverSite& site) {
  namespace fs = std::filesystem;
  DriverProcesses found;
  const std::string identity = exchange::ExecutableIdentity(site.executable);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (pid == ::getpid()) continue;
    switch (Classify(pid, identity, site)) {
      case DriverRun::kCurrent:
        found.current.push_back(pid);
        break;
      case DriverRun::kReplaced:
        found.replaced.push_back(pid);
        break;
      case DriverRun::kNone:
        break;
    }
  }
  return found;
}

bool IsDriverProcess(int64_t pid, const DriverSite& site) {
  return ClassifyDriver(pid, site) == DriverRun::kCurrent;
}

std::string ProcessRunId(int64_t pid) {
  if (pid <= 0) return {};
  std::string stat;
  if (!exchange::ReadFile("/proc/" + std::to_string(pid) + "/stat", stat)) return {};
  // The command name in parentheses may hold anything: the fields follow the last ')'.
  // The start time is field 22, the 20th after the name.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int i = 0; i < 20; ++i)
    if (!(fields >> field)) return {};
  if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return {};
  std::string boot;
  exchange::ReadFile("/proc/sys/kernel/random/boot_id", boot);
  boot = exchange::Trim(boot);
  if (boot.find_first_of(" \t\r\n") != std::string::npos) boot.clear();
  return std::to_string(pid) + ":" + field + ":" + boot;
}

std::string CheckDriverFile(const std::string& executable) {
  using exchange::G;
  struct stat info;
  if (::lstat(executable.c_str(), &info) != 0)
    return G("通讯程序文件不存在：") + exchange::ToGbk(executable);
  if (S_ISLNK(info.st_mode))
    return G("通讯程序文件是符号链接，不予启动：") + exchange::ToGbk(executable);
  if (!S_ISREG(info.st_mode))
    return G("通讯程序文件不是普通文件，不予启动：") + exchange::ToGbk(executable);
  return "";
}

pid_t LaunchDriver(const DriverSite& site, int64_t endpoint, std::string* error) {
  ReapChildren();
  const std::string& executable = site.executable;
  std::string refused = CheckDriverFile(executable);
  if (!refused.empty()) {
    if (error) *error = refused;
    return -1;
  }
  std::vector<std::string> arguments = DriverArguments(site, endpoint);
  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc == 0) return pid;
  if (error)
    *error = exchange::G("启动通讯程序失败：") + exchange::ToGbk(executable) + " " +
             exchange::ToGbk(std::strerror(rc));
  return -1;
}

void EndDrivers(const std::vector<pid_t>& pids, const DriverSite& site,
                std::chrono::milliseconds limit) {
  // Each process is held by a pidfd first and checked again after: a signal sent through
  // the pidfd reaches the process that was checked or, when that one has ended meanwhile,
  // none (never a new process that got its number). Its end is seen through the pidfd too.
  std::vector<int> handles;
  for (pid_t pid : pids) {
    int handle = PidfdOpen(pid);
    if (handle < 0) continue;  // gone already
    if (ClassifyDriver(pid, site) == DriverRun::kNone ||
        (!PidfdSignal(handle, SIGTERM) && errno == ESRCH)) {
      ::close(handle);
      continue;
    }
    handles.push_back(handle);
  }
  // Waits until every process has ended or the time is up; false when some still run.
  std::vector<int> running = handles;
  auto wait = [&](std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (!running.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      std::vector<pollfd> watched;
      for (int handle : running) watched.push_back({handle, POLLIN, 0});
      if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0 &&
          errno != EINTR)
        return false;
      running.clear();
      for (const pollfd& entry : watched)
        if ((entry.revents & POLLIN) == 0) running.push_back(entry.fd);
    }
    return true;
  };
  if (limit.count() > 0 && !wait(limit)) {
    // Still there: the ports and the instance endpoint must be free for the next driver.
    for (int handle : running) PidfdSignal(handle, SIGKILL);
    wait(std::chrono::milliseconds(1000));
  }
  for (int handle : handles) ::close(handle);
  ReapChildren();
}

void ReapChildren() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace gateway
