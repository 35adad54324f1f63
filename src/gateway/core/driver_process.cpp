#include "gateway/core/driver_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace gateway {

std::vector<pid_t> FindDriverProcesses(const std::string& executable) {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  std::error_code error;
  fs::path wanted = fs::weakly_canonical(executable, error);
  if (error) wanted = executable;
  uid_t me = ::getuid();
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info;
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != me) continue;
    std::error_code link_error;
    fs::path exe = fs::read_symlink(entry.path() / "exe", link_error);
    if (link_error || exe != wanted) continue;
    pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (pid != ::getpid()) found.push_back(pid);
  }
  return found;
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
