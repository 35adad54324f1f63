/*
 * File reads, writes and folder checks built on POSIX calls so that what lies at a path cannot
 * redirect them. ReadRegularFile looks at the path before opening it and checks the descriptor it
 * opened again. ReplaceFile writes a uniquely named temporary beside the target with WriteAll and
 * renames it over the target. AppendWhole goes through a FileWrites object, so a test can make
 * writes fail, and cuts a partial append back off. OpenOwnFolder creates a missing folder and
 * leaves every check to OpenExistingOwnFolder, which PreparePrivateFolder uses before tightening
 * the mode.
 */
#include "exchange/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "exchange/gbk.h"

namespace exchange {
namespace {

// A name for a temporary file beside `path` that no other writer picks at the same time.
std::string TemporaryName(const std::string& path) {
  // The pid tells processes apart, the counter calls within one process, and the ticks make a name
  // left over by an earlier run unlikely to recur: "/a/b.ini" gives "/a/.b.ini.tmp1234-0-567890".
  static std::atomic<unsigned> counter{0};
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return folder + "." + name + ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks % 1000000);
}

// `folder` without trailing slashes ("/" stays).
std::string WithoutTrailingSlash(const std::string& folder) {
  // "/a//" gives "/a"; "///" has no other character and gives "/".
  size_t end = folder.find_last_not_of('/');
  return end == std::string::npos ? folder.substr(0, 1) : folder.substr(0, end + 1);
}

}  // namespace

ssize_t FileWrites::Write(int fd, const char* data, size_t size) {
  return ::write(fd, data, size);
}

bool AppendWhole(int fd, std::string_view data, FileWrites* writes) {
  FileWrites system;
  if (writes == nullptr) writes = &system;
  size_t done = 0;
  int reason = 0;
  while (done < data.size()) {
    ssize_t n = writes->Write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 with bytes left would loop for ever, so it ends the loop and is
      // reported as ENOSPC.
      reason = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done == data.size()) return true;
  if (done > 0) {
    // With O_APPEND the offset is the end of what this call wrote; the file still ends
    // there unless another writer has appended since.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat info;
    // A 100-byte file with 30 of 50 bytes written has offset and size 130 and is cut back to 100;
    // a different size means another writer appended, and nothing is cut.
    if (end >= static_cast<off_t>(done) && ::fstat(fd, &info) == 0 && info.st_size == end)
      (void)::ftruncate(fd, end - static_cast<off_t>(done));
  }
  // lseek, fstat and ftruncate may have changed errno, so the write's own reason is put back.
  errno = reason;
  return false;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write only drops what went out, and the rest is written again.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

FileRead ReadRegularFile(const std::string& path, std::string& content, size_t limit,
                         bool follow_links) {
  content.clear();
  // Look before opening: opening a device or a FIFO can block or have effects of its own.
  struct stat before;
  // lstat sees a link at `path` itself, stat sees what it leads to.
  int looked = follow_links ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
  // A path component that is no folder (ENOTDIR) counts as a missing file.
  if (looked != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileRead::kMissing : FileRead::kError;
  if (S_ISLNK(before.st_mode)) return FileRead::kSymlink;
  if (!S_ISREG(before.st_mode)) return FileRead::kNotRegular;
  // Refused before opening: with a 4096-byte limit a 5000-byte file is never read.
  if (static_cast<unsigned long long>(before.st_size) > limit) return FileRead::kTooLarge;

  // O_NONBLOCK keeps a FIFO swapped in after the look from blocking the open, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    // A link put in place after lstat makes O_NOFOLLOW fail with ELOOP.
    if (errno == ELOOP) return FileRead::kSymlink;
    return errno == ENOENT ? FileRead::kMissing : FileRead::kError;
  }
  // The name may have been swapped between the look and the open: check what was opened.
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    // A failed fstat is reported as kNotRegular too.
    return FileRead::kNotRegular;
  }
  FileRead result = FileRead::kOk;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = FileRead::kError;
      break;
    }
    if (n == 0) break;
    if (content.size() + static_cast<size_t>(n) > limit) {  // grew while being read
      result = FileRead::kTooLarge;
      break;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Content is cleared on every failure, so the caller never sees part of a file.
  if (result != FileRead::kOk) content.clear();
  return result;
}

std::string DescribeFileRead(FileRead result) {
  switch (result) {
    case FileRead::kOk:
      return "";
    case FileRead::kMissing:
      return G("文件不存在");
    case FileRead::kSymlink:
      return G("是符号链接,拒绝读取");
    case FileRead::kNotRegular:
      return G("不是普通文件,拒绝读取");
    case FileRead::kTooLarge:
      return G("文件过大,拒绝读取");
    case FileRead::kError:
      // kError, and any value outside the enumeration, fall through to the generic text.
      break;
  }
  return G("读取出错");
}

bool ReplaceFile(const std::string& path, std::string_view data, unsigned mode) {
  std::string temporary;
  int fd = -1;
  // O_EXCL never opens an existing file and O_NOFOLLOW never writes through a link placed at the
  // name; a name already taken is retried up to 100 times.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
    // Any error other than a taken name stops at once, with errno from open.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  // Kept before close, which may change errno.
  int reason = errno;
  // A close error counts only when writing succeeded, so the first reason is the one reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  // The temporary lies in the same folder, so the rename replaces whatever is at `path`, a link
  // included, in one step.
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    errno = reason;  // the caller reports why the file was not written
  }
  return ok;
}

std::string DescribeFileWrite(const std::string& path, int error) {
  return ToGbk(path) + ": " + ToGbk(std::strerror(error));
}

int OpenOwnFolder(const std::string& folder, unsigned mode, std::string* error) {
  int fd = OpenExistingOwnFolder(folder, error);
  // Only a missing folder is created; any other failure is returned with its errno.
  if (fd >= 0 || errno != ENOENT) return fd;
  const std::string path = WithoutTrailingSlash(folder);
  // EEXIST means another process created it meanwhile; it is still checked by the reopen.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return -1;
  }
  return OpenExistingOwnFolder(path, error);
}

int OpenExistingOwnFolder(const std::string& given, std::string* error) {
  // Opened without following a link, so the checks and what follows concern one folder.
  const std::string folder = WithoutTrailingSlash(given);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int reason = errno;
    struct stat link;
    if (error) {
      // A link gives ELOOP or ENOTDIR here, depending on which flag the kernel checks first.
      if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        *error = folder + " is a symbolic link, not a folder";
      else if (reason == ENOTDIR)
        *error = folder + " is not a folder";
      else
        *error = "cannot open " + folder + ": " + std::strerror(reason);
    }
    // lstat may have changed errno, so the open's reason is restored.
    errno = reason;
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    if (error) *error = "cannot inspect " + folder + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // The owner must be this process's effective user.
  if (info.st_uid != ::geteuid()) {
    if (error) *error = folder + " belongs to another user";
    ::close(fd);
    // Set so that a caller checking errno sees a reason for the refusal.
    errno = EACCES;
    return -1;
  }
  return fd;
}

bool PreparePrivateFolder(const std::string& folder, std::string* error) {
  // Created as 0700 less the umask; the check below sets the mode exactly.
  int fd = OpenOwnFolder(folder, 0700, error);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok) {
    if (error) *error = "cannot inspect " + folder + ": " + std::strerror(errno);
  } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    ok = false;
    if (error) *error = "cannot restrict " + folder + ": " + std::strerror(errno);
  }
  ::close(fd);
  return ok;
}

}  // namespace exchange
