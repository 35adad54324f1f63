/*
 * Takes one snapshot of the processes under a proc-style folder, other than this one. For each
 * process it records the character devices its descriptors open and the pseudo-terminal numbers of
 * the master descriptors it holds. Of then answers, from that snapshot, which processes hold a
 * given device. It also marks a holder that owns the master side of that same terminal. The
 * snapshot also counts the processes whose descriptors this user may not read.
 */
#include "exchange/device_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "exchange/columns.h"
#include "exchange/safe_file.h"
#include "exchange/text_lines.h"

namespace exchange {
namespace {

// The text of symbolic link `path`, or empty.
std::string LinkText(const std::string& path) {
  char target[4096];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  // readlink adds no terminating NUL. A result that fills the whole buffer may be cut short, so it
  // counts as no link.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
  return std::string(target, static_cast<size_t>(length));
}

// The pseudo-terminal whose master side descriptor `fd` of `process` is (its fdinfo names
// it), or -1.
long MasterNumber(const std::string& process, const std::string& fd) {
  std::string info;
  ReadRegularFile(process + "/fdinfo/" + fd, info, 1 << 16, false);
  for (const std::string& line : SplitLines(info))
    if (line.rfind("tty-index:", 0) == 0) {
      char* end = nullptr;
      // "tty-index:" is 10 bytes long, so the rest of the line is the number.
      const std::string number = Trim(line.substr(10));
      const long index = std::strtol(number.c_str(), &end, 10);
      // Only text that is entirely a number counts. "3x" and an empty value both give -1.
      return end != number.c_str() && *end == '\0' ? index : -1;
    }
  return -1;
}

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

}  // namespace

long PseudoTerminalNumber(dev_t device) {
  // Only majors 136 to 143, the pseudo-terminal slave range, are numbered. Example: major 137,
  // minor 5 gives (137-136)*256+5 = 261.
  if (::major(device) < 136 || ::major(device) > 143) return -1;
  return static_cast<long>((::major(device) - 136) * 256 + ::minor(device));
}

DeviceHolders DeviceHolders::Scan(const std::string& proc) {
  DeviceHolders scan;
  Folder processes(::opendir(proc.c_str()), ::closedir);
  if (!processes) return scan;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(processes.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Non-numeric names such as "self" leave trailing characters after strtol and are skipped. So
    // is this process's own entry.
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    const std::string folder = proc + "/" + entry->d_name;
    Folder fds(::opendir((folder + "/fd").c_str()), ::closedir);
    if (!fds) {
      // A process that ended meanwhile is no loss; one this user may not look into is.
      if (errno == EACCES || errno == EPERM) ++scan.unseen_;
      continue;
    }
    Process process;
    process.pid = static_cast<pid_t>(pid);
    while (const dirent* fd = ::readdir(fds.get())) {
      // Skips "." and "..".
      if (fd->d_name[0] == '.') continue;
      const std::string link = folder + "/fd/" + fd->d_name;
      // Only device nodes are worth a look: a stat of anything else (a file on a network
      // or user-space file system) could wait on another machine or another user.
      const std::string target = LinkText(link);
      if (target.rfind("/dev/", 0) != 0) continue;
      if (target == "/dev/ptmx" || target == "/dev/pts/ptmx") {
        // A master descriptor is kept as a terminal number only, never as a device, and it is
        // dropped when its fdinfo names no index.
        if (const long number = MasterNumber(folder, fd->d_name); number >= 0)
          process.master_ptys.push_back(number);
        continue;
      }
      struct stat info {};
      // stat follows the descriptor link to the device node, and st_rdev identifies the device
      // that Of compares against.
      if (::stat(link.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
        process.devices.push_back(info.st_rdev);
    }
    // A process holding no character device, even one holding only masters, is left out of the
    // snapshot.
    if (process.devices.empty()) continue;
    std::string name;
    ReadRegularFile(folder + "/comm", name, 1 << 12, false);
    process.program = Trim(name);
    process.executable = LinkText(folder + "/exe");
    scan.processes_.push_back(std::move(process));
  }
  // Sorting by pid makes the order of holders independent of the order readdir returns entries.
  std::sort(scan.processes_.begin(), scan.processes_.end(),
            [](const Process& a, const Process& b) { return a.pid < b.pid; });
  return scan;
}

std::vector<DeviceHolder> DeviceHolders::Of(dev_t device) const {
  std::vector<DeviceHolder> holders;
  const long pty = PseudoTerminalNumber(device);
  for (const Process& process : processes_) {
    if (std::find(process.devices.begin(), process.devices.end(), device) == process.devices.end())
      continue;
    // Example: a process holding /dev/pts/3 (major 136, minor 3) together with a master whose
    // tty-index is 3 is marked as the far end.
    const bool far_end =
        pty >= 0 && std::find(process.master_ptys.begin(), process.master_ptys.end(), pty) !=
                        process.master_ptys.end();
    holders.push_back({process.pid, process.program, process.executable, far_end});
  }
  return holders;
}

}  // namespace exchange
