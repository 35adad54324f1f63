/*
 * Reads /proc to tell which program a process of this user runs and whether it holds a Unix socket
 * bound at a given path. Every query first passes OfThisUser, so another user's process or a
 * missing one gives an empty name or false. RunsExecutable compares the /proc/<pid>/exe target
 * with ExecutableIdentity of the expected path. HoldsBoundSocket takes the inodes that
 * /proc/net/unix lists for the path, then looks for one of them among the "socket:[inode]" links
 * in /proc/<pid>/fd.
 */
#include "exchange/process_identity.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace exchange {
namespace {

bool OfThisUser(int64_t pid) {
  if (pid <= 0) return false;
  struct stat info;
  // The owner of the /proc/<pid> entry is compared with this process's real user id; a pid with no
  // entry makes stat fail.
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

// Inodes of the Unix sockets bound at `path`. A line of /proc/net/unix is "Num RefCount
// Protocol Flags Type St Inode Path"; the path runs to the end of the line.
std::set<unsigned long> SocketInodesAt(const std::string& path) {
  std::set<unsigned long> inodes;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the captions
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string skipped;
    unsigned long inode = 0;
    // Skips Num to St, so the seventh field is the inode: "0000: 00000002 00000000 00010000 0001
    // 01 12345 /run/a.sock" gives 12345 and " /run/a.sock".
    for (int i = 0; i < 6; ++i) fields >> skipped;
    if (!(fields >> inode)) continue;
    std::string rest;
    std::getline(fields, rest);
    // The separator before the path is still in front of it; a socket with no path leaves `rest`
    // empty.
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (rest == path) inodes.insert(inode);
  }
  return inodes;
}

}  // namespace

std::string ProcessExecutable(int64_t pid) {
  if (!OfThisUser(pid)) return "";
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : exe.string();
}

std::string ExecutableIdentity(const std::string& executable) {
  std::filesystem::path path(executable);
  std::error_code error;
  // Only the folder is canonicalised: "/opt/x/../x/prog" gives "/opt/x/prog". On an error the path
  // is returned unchanged.
  std::filesystem::path folder = std::filesystem::weakly_canonical(path.parent_path(), error);
  if (error || folder.empty()) return executable;
  return (folder / path.filename()).string();
}

bool RunsExecutable(int64_t pid, const std::string& executable) {
  std::string running = ProcessExecutable(pid);
  // Without the empty check, an unreadable process would match an executable whose identity came
  // out empty.
  return !running.empty() && running == ExecutableIdentity(executable);
}

bool HoldsBoundSocket(int64_t pid, const std::string& socket_path) {
  if (!OfThisUser(pid)) return false;
  const std::set<unsigned long> inodes = SocketInodesAt(socket_path);
  if (inodes.empty()) return false;
  const std::string fd_folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fd_folder.c_str());
  if (dir == nullptr) return false;
  bool holds = false;
  while (!holds) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    char target[64];
    // "." and ".." are no links, so readlink fails and they are skipped; one byte is kept free for
    // the terminator.
    ssize_t n = ::readlink((fd_folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    char end = 0;
    // "socket:[<inode>]"
    if (std::sscanf(target, "socket:[%lu%c", &inode, &end) == 2 && end == ']')
      holds = inodes.count(inode) != 0;
  }
  ::closedir(dir);
  return holds;
}

}  // namespace exchange
