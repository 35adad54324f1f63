#include "gateway/core/driver_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "exchange/process_identity.h"

extern char** environ;

namespace gateway {

std::vector<pid_t> FindDriverProcesses(const std::string& executable) {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (pid != ::getpid() && IsDriverProcess(pid, executable)) found.push_back(pid);
  }
  return found;
}

bool IsDriverProcess(int64_t pid, const std::string& executable) {
  return exchange::RunsExecutable(pid, executable);
}

bool IsDriverRunning(const std::string& executable) {
  ReapChildren();
  return !FindDriverProcesses(executable).empty();
}

pid_t LaunchDriver(const std::string& executable, int64_t endpoint) {
  ReapChildren();
  std::string argument = std::to_string(endpoint);
  char* argv[] = {const_cast<char*>(executable.c_str()), argument.data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

int TerminateDrivers(const std::string& executable) {
  int count = 0;
  for (pid_t pid : FindDriverProcesses(executable))
    if (::kill(pid, SIGTERM) == 0) ++count;
  return count;
}

void ReapChildren() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace gateway
