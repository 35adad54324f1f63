/*
 * A mutex-guarded deque with a condition variable. Post and Quit change state under the lock, then
 * wake every waiter. Take scans for the first message in its code range and sleeps until the
 * deadline whenever none matches. Nothing clears the quit flag.
 */
#include "exchange/thread_queue.h"

namespace exchange {

void ThreadQueue::Post(const LinkMessage& message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  arrived_.notify_all();
}

void ThreadQueue::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  arrived_.notify_all();
}

bool ThreadQueue::QuitRequested() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

std::optional<LinkMessage> ThreadQueue::Take(int64_t first, int64_t last,
                                             std::chrono::milliseconds timeout) {
  // steady_clock never jumps, so a wait neither ends early nor lasts for ever when the
  // wall clock is set.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Quit is checked before the queue, so it wins over matching messages still queued.
    if (quit_) return LinkMessage{kWmQuit, 0, 0};
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
      if (it->msg >= first && it->msg <= last) {
        LinkMessage message = *it;
        messages_.erase(it);
        return message;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Any Post wakes the waiter, even one outside its range; the loop then rescans and waits again
    // toward the same deadline.
    arrived_.wait_until(lock, deadline);
  }
}

size_t ThreadQueue::Size() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

}  // namespace exchange
