// The log's housekeeping (compressing earlier days, pruning) on a thread of its own:
// compressing a busy day takes seconds, and the requests' log lines must not wait for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace gateway {

class LogHousekeeping {
 public:
  // One pass for the day `today`, with the earlier days' compression when `compress`;
  // `stop` turns true when the owner goes away, and the pass then leaves out what can wait
  // for the next run (it is looked at, never forced).
  using Pass =
      std::function<void(const std::string& today, bool compress, const std::atomic<bool>& stop)>;

  explicit LogHousekeeping(Pass pass);
  // Sets `stop`, lets the pass under way and one asked for end, and ends the thread.
  ~LogHousekeeping();
  LogHousekeeping(const LogHousekeeping&) = delete;
  LogHousekeeping& operator=(const LogHousekeeping&) = delete;

  // Asks for a pass and returns at once; the thread starts at the first request. Requests
  // made while a pass runs make one more pass, for the latest day, compressing when any of
  // them asked for it. May be called from any thread, the pass's own too.
  void Request(std::string today, bool compress);
  // Waits until no pass is asked for or under way. Never from the pass itself.
  void Wait();

 private:
  void Run();

  const Pass pass_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> pending_;  // guarded by mutex_
  bool pending_compress_ = false;       // guarded by mutex_
  bool running_ = false;                // guarded by mutex_
  bool ending_ = false;                 // guarded by mutex_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace gateway
