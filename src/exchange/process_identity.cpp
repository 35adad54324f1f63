#include "exchange/process_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace exchange {

std::string ProcessExecutable(int64_t pid) {
  if (pid <= 0) return "";
  std::string proc = "/proc/" + std::to_string(pid);
  struct stat info;
  if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::getuid()) return "";
  std::error_code error;
  auto exe = std::filesystem::read_symlink(proc + "/exe", error);
  return error ? std::string() : exe.string();
}

bool RunsExecutable(int64_t pid, const std::string& executable) {
  std::string running = ProcessExecutable(pid);
  if (running.empty()) return false;
  std::error_code error;
  std::filesystem::path wanted = std::filesystem::weakly_canonical(executable, error);
  if (error) wanted = executable;
  return running == wanted.string();
}

}  // namespace exchange
