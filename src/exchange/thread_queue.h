// The message queue of a worker thread: other threads post messages; the owner takes the
// first message whose code lies in a range, waiting up to a time-out. A quit request ends
// every wait at once and stays set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "exchange/link.h"

namespace exchange {

class ThreadQueue {
 public:
  ThreadQueue() = default;
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Adds a message at the end. Any thread.
  void Post(const LinkMessage& message);

  // Asks the owner to stop: every current and later Take returns a message kWmQuit.
  void Quit();
  bool QuitRequested() const;

  // Removes and returns the first message whose code lies in [first, last], waiting up to
  // `timeout` for one to arrive; messages outside the range stay queued. Returns a kWmQuit
  // message once Quit was called, and nothing when the time-out passes.
  std::optional<LinkMessage> Take(int64_t first, int64_t last, std::chrono::milliseconds timeout);

  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<LinkMessage> messages_;  // guarded by mutex_
  bool quit_ = false;                 // guarded by mutex_
};

}  // namespace exchange
