// The log file's writes as a file system that runs full: it takes `room` bytes more (a
// write that does not fit is cut short there, as the kernel does) and then refuses every
// write with `error`, until `room` is set again. Tests where no full disk can be had.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "exchange/safe_file.h"

namespace testing_support {

class FailingWrites : public exchange::FileWrites {
 public:
  static constexpr long kUnlimited = -1;
  std::atomic<long> room{kUnlimited};
  int error = ENOSPC;

  ssize_t Write(int fd, const char* data, size_t size) override {
    const long left = room.load();
    if (left == kUnlimited) return ::write(fd, data, size);
    if (left == 0) {
      errno = error;
      return -1;
    }
    const ssize_t n = ::write(fd, data, std::min(size, static_cast<size_t>(left)));
    if (n > 0) room -= n;
    return n;
  }
};

}  // namespace testing_support
