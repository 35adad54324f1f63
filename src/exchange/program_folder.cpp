/*
 * Finds the running executable's folder from /proc/self/exe, else the working folder, and ends it
 * with '/'.
 */
#include "exchange/program_folder.h"

#include <filesystem>

namespace exchange {

std::string ExecutableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string folder =
      error ? std::filesystem::current_path().string() : exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace exchange
