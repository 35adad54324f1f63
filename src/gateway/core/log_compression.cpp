#include "gateway/core/log_compression.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "exchange/file_names.h"
#include "exchange/safe_file.h"
#include "gateway/core/log_retention.h"

namespace gateway {
namespace {

constexpr std::string_view kPackedTail = ".gz";
constexpr std::string_view kTemporaryHead = ".";
constexpr std::string_view kTemporaryTail = ".tmp";
constexpr size_t kChunk = 256 * 1024;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// True when `name` in `folder` is still the file open as `fd`: another process's pass may
// have taken a temporary for a leftover and removed it, and a new one may stand there now.
bool StillNamed(int folder, const std::string& name, int fd) {
  struct stat named, open;
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Reads up to `size` bytes, going on after interruptions; -1 on an error.
ssize_t ReadSome(int fd, char* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The CRC-32 and the length (modulo 2^32, as gzip keeps it) of what `fd` holds from its start.
bool Checksum(int fd, uint32_t* crc, uint32_t* length) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::vector<char> buffer(kChunk);
  uLong sum = ::crc32(0, nullptr, 0);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    sum = ::crc32(sum, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    total += static_cast<uint64_t>(n);
  }
  *crc = static_cast<uint32_t>(sum);
  *length = static_cast<uint32_t>(total);
  return true;
}

uint32_t LittleEndian32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// True when the last gzip member of `packed` holds exactly what `raw` holds: its trailer
// (CRC-32 and length) is the raw file's.
bool LastMemberHolds(int packed, int raw) {
  struct stat info;
  unsigned char trailer[8];
  if (::fstat(packed, &info) != 0 || info.st_size < 18 ||  // the smallest gzip member
      ::pread(packed, trailer, sizeof trailer, info.st_size - 8) != 8)
    return false;
  uint32_t crc = 0, length = 0;
  return Checksum(raw, &crc, &length) && LittleEndian32(trailer) == crc &&
         LittleEndian32(trailer + 4) == length;
}

bool CopyAll(int from, int to) {
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t n = ReadSome(from, buffer.data(), buffer.size());
    if (n <= 0) return n == 0;
    if (!exchange::WriteAll(to, {buffer.data(), static_cast<size_t>(n)})) return false;
  }
}

// Appends what `raw` holds from its start to `out` as one gzip member; `read` gets the
// number of bytes taken from `raw`.
bool Deflate(int raw, int out, uint64_t* read) {
  if (::lseek(raw, 0, SEEK_SET) != 0) return false;
  z_stream stream{};
  // 15 bits of window plus 16: a gzip header and trailer, the format gzip and zcat read.
  if (::deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    errno = ENOMEM;
    return false;
  }
  std::vector<char> input(kChunk), output(kChunk);
  bool ok = true;
  int flush = Z_NO_FLUSH;
  *read = 0;
  while (ok && flush != Z_FINISH) {
    ssize_t n = ReadSome(raw, input.data(), input.size());
    if (n < 0) {
      ok = false;
      break;
    }
    *read += static_cast<uint64_t>(n);
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.avail_out = static_cast<uInt>(output.size());
      ::deflate(&stream, flush);  // cannot fail with a stream set up as above
      const size_t have = output.size() - stream.avail_out;
      if (have > 0 && !exchange::WriteAll(out, {output.data(), have})) {
        ok = false;
        break;
      }
    } while (stream.avail_out == 0);
  }
  const int reason = errno;
  ::deflateEnd(&stream);
  errno = reason;
  return ok;
}

enum class DayResult { kCompressed, kLeft, kFailed };

// Compresses the raw day `name` of `folder`. kLeft: nothing to tell (the file went, is no
// regular file, grew meanwhile, or another pass is at it); kFailed: errno says why.
DayResult CompressDay(int folder, const std::string& name) {
  Fd raw(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!raw.ok()) return errno == ENOENT || errno == ELOOP ? DayResult::kLeft : DayResult::kFailed;
  struct stat raw_info;
  if (::fstat(raw.get(), &raw_info) != 0) return DayResult::kFailed;
  if (!S_ISREG(raw_info.st_mode)) return DayResult::kLeft;

  const std::string packed = name + std::string(kPackedTail);
  const std::string temporary = std::string(kTemporaryHead) + packed + std::string(kTemporaryTail);
  Fd old(::openat(folder, packed.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old.ok() && errno != ENOENT) return DayResult::kFailed;  // a link in its place too
  if (old.ok()) {
    struct stat old_info;
    if (::fstat(old.get(), &old_info) != 0) return DayResult::kFailed;
    if (!S_ISREG(old_info.st_mode)) {
      errno = EEXIST;
      return DayResult::kFailed;
    }
    // A pass cut short after its rename left the raw day beside the whole .gz.
    if (LastMemberHolds(old.get(), raw.get())) {
      ::unlinkat(folder, name.c_str(), 0);
      return DayResult::kCompressed;
    }
  }

  Fd out(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  raw_info.st_mode & 0666));
  if (!out.ok()) return errno == EEXIST ? DayResult::kLeft : DayResult::kFailed;
  // Locked while it is written, so that a pass of another process sees it is no leftover;
  // when that pass took it for one first, it removes it.
  if (::flock(out.get(), LOCK_EX | LOCK_NB) != 0) return DayResult::kLeft;
  uint64_t read = 0;
  bool ok = (!old.ok() || CopyAll(old.get(), out.get())) && Deflate(raw.get(), out.get(), &read);
  int reason = errno;
  struct stat after;
  const bool grew =
      ok && (::fstat(raw.get(), &after) != 0 || static_cast<uint64_t>(after.st_size) != read);
  if (ok && !grew) {
    // On the disk before the name: a crash after the rename must find the whole file.
    ok = ::fsync(out.get()) == 0 && StillNamed(folder, temporary, out.get()) &&
         ::renameat(folder, temporary.c_str(), folder, packed.c_str()) == 0;
    reason = errno;
  }
  if (!ok || grew) {
    if (StillNamed(folder, temporary, out.get())) ::unlinkat(folder, temporary.c_str(), 0);
    errno = reason;
    return grew ? DayResult::kLeft : DayResult::kFailed;
  }
  // The new name reaches the disk before the raw day goes.
  ::fsync(folder);
  ::unlinkat(folder, name.c_str(), 0);
  return DayResult::kCompressed;
}

// True for .ErrorLog<yyyy-MM-dd>.TXT.gz.tmp.
bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryHead) || !name.ends_with(kTemporaryTail)) return false;
  name.remove_prefix(kTemporaryHead.size());
  name.remove_suffix(kTemporaryTail.size());
  auto log = ParseDailyLogName(name);
  return log && log->compressed;
}

// Removes a temporary that no pass holds; true when it did.
bool RemoveLeftover(int folder, const std::string& name) {
  Fd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (!file.ok() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !StillNamed(folder, name, file.get()))
    return false;
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

}  // namespace

CompressionOutcome CompressOldLogs(const std::string& log_folder, const std::string& today,
                                   const std::atomic<bool>& stop) {
  CompressionOutcome outcome;
  try {
    const auto today_day = DayOfDate(today);
    if (log_folder.empty() || !today_day) return outcome;
    Fd folder(exchange::OpenExistingOwnFolder(log_folder, nullptr));
    if (!folder.ok()) return outcome;
    std::vector<std::pair<int64_t, std::string>> days;
    std::vector<std::string> leftovers;
    {
      const int list_fd = ::dup(folder.get());
      DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
      if (dir == nullptr) {
        if (list_fd >= 0) ::close(list_fd);
        return outcome;
      }
      while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (IsTemporaryName(name)) {
          leftovers.emplace_back(name);
        } else if (auto log = ParseDailyLogName(name);
                   log && !log->compressed && log->day < *today_day) {
          days.emplace_back(log->day, name);
        }
      }
      ::closedir(dir);
    }
    for (const auto& name : leftovers)
      if (RemoveLeftover(folder.get(), name)) ++outcome.leftovers_removed;
    std::sort(days.begin(), days.end());
    for (const auto& day : days) {
      if (stop.load()) break;
      DayResult result = CompressDay(folder.get(), day.second);
      if (result == DayResult::kCompressed) ++outcome.compressed;
      if (result == DayResult::kFailed && outcome.failure.empty())
        outcome.failure =
            exchange::DescribeFileWrite(exchange::JoinPath(log_folder, day.second), errno);
    }
  } catch (...) {
    // A pass that cannot finish leaves the raw days for the next one.
  }
  return outcome;
}

}  // namespace gateway
