/*
 * Reads a request file with a stamp of the version read, and holds the deadline rule for starting
 * its command. ReadRequestFile stamps, reads and stamps again, accepting the read only when both
 * stamps match, up to five tries.
 */
#include "gateway/core/request_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "exchange/exchange_files.h"

namespace gateway {
namespace {

bool StampOf(const std::string& path, RequestFileStamp& stamp,
             std::chrono::system_clock::time_point& written) {
  struct stat info;
  // lstat stamps a symbolic link itself, not its target.
  if (::lstat(path.c_str(), &info) != 0) return false;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.modified_ns = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  stamp.changed_ns = int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
  stamp.size = info.st_size;
  written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(stamp.modified_ns)));
  return true;
}

}  // namespace

exchange::FileRead ReadRequestFile(const std::string& path, RequestFile& file) {
  // The driver writes each request through a rename, so a version read between two equal
  // stamps is whole and is the one the stamps describe.
  constexpr int kAttempts = 5;
  exchange::FileRead read = exchange::FileRead::kMissing;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    RequestFileStamp before, after;
    std::chrono::system_clock::time_point written, unused;
    // If this stamp fails the read still runs; its error is returned, otherwise the attempt
    // repeats.
    const bool stamped = StampOf(path, before, written);
    read = exchange::ReadExchangeLines(path, file.lines);
    if (read != exchange::FileRead::kOk) return read;
    if (stamped && StampOf(path, after, unused) && before == after) {
      file.stamp = before;
      file.written = written;
      return read;
    }
  }
  file.lines.clear();
  // Five mismatches give no lines and kError.
  return exchange::FileRead::kError;
}

std::chrono::milliseconds LatestStartAge(std::chrono::milliseconds pos_deadline) {
  // A 5000 ms POS deadline gives 20000 - 2*5000 - 3000 = 7000 ms.
  return kDriverReplyWait - kPosCallsPerCommand * pos_deadline - kReplyMargin;
}

bool TooOldToStart(std::chrono::system_clock::time_point written,
                   std::chrono::system_clock::time_point now,
                   std::chrono::milliseconds pos_deadline) {
  // Strict >: exactly the limit may still start, and a negative age is never too old.
  return now - written > LatestStartAge(pos_deadline);
}

}  // namespace gateway
