// Counting calls at a stage.
#include "call_count.h"

#include <algorithm>

namespace possim {

void CallCount::Enter() {
  std::lock_guard lock(mutex_);
  // Pre-increment counts this call before the comparison, so the first entry into an idle count
  // makes the maximum 1.
  max_ = std::max(max_, ++current_);
}

void CallCount::Leave() {
  std::lock_guard lock(mutex_);
  --current_;
}

int CallCount::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

int CallCount::Max() const {
  std::lock_guard lock(mutex_);
  return max_;
}

// Calls already in flight stay counted in the new maximum.
void CallCount::ResetMax() {
  std::lock_guard lock(mutex_);
  max_ = current_;
}

}  // namespace possim
