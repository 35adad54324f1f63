// How many calls are at a stage at once, and the most there were: the calls being served
// and the answers held back by the latency, so a test can see that they overlap.
#pragma once

#include <mutex>

namespace possim {

class CallCount {
 public:
  // Counts a call for the scope's lifetime.
  class Scope {
   public:
    explicit Scope(CallCount& count) : count_(count) { count_.Enter(); }
    ~Scope() { count_.Leave(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CallCount& count_;
  };

  int Current() const;
  int Max() const;
  // The maximum starts again from the calls there are now.
  void ResetMax();

 private:
  void Enter();
  void Leave();

  mutable std::mutex mutex_;
  int current_ = 0;  // guarded by mutex_
  int max_ = 0;      // guarded by mutex_
};

}  // namespace possim
