#include "gateway/core/log_housekeeping.h"

#include <sys/resource.h>
#include <unistd.h>

namespace gateway {

LogHousekeeping::LogHousekeeping(Pass pass) : pass_(std::move(pass)) {}

LogHousekeeping::~LogHousekeeping() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LogHousekeeping::Request(std::string today, bool compress) {
  std::lock_guard lock(mutex_);
  if (ending_) return;
  pending_ = std::move(today);
  pending_compress_ = pending_compress_ || compress;
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  changed_.notify_all();
}

void LogHousekeeping::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_ && !running_; });
}

void LogHousekeeping::Run() {
  // Below the slot workers: on a small till PC the compression takes a core for seconds.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || ending_; });
    if (!pending_) return;
    const std::string today = std::move(*pending_);
    const bool compress = pending_compress_;
    pending_.reset();
    pending_compress_ = false;
    running_ = true;
    lock.unlock();
    try {
      pass_(today, compress, stop_);
    } catch (...) {
      // Housekeeping never ends the program; the next pass tries again.
    }
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace gateway
