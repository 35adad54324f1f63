/*
 * Lock sorts and dedups the codes, then, under mutex_, waits on released_ for each code in turn
 * until it is free, recording it in held_ and in the returned Held; codes already taken stay held
 * during a later wait, and Release erases a Held's codes and wakes every waiter.
 */
#include "gateway/core/table_locks.h"

#include <algorithm>

namespace gateway {

TableLocks::Held::~Held() {
  // A moved-from Held has a null locks_, so its codes are released once.
  if (locks_ != nullptr) locks_->Release(tables_);
}

TableLocks::Held TableLocks::Lock(std::vector<std::string> tables) {
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  Held held;
  held.locks_ = this;
  std::unique_lock lock(mutex_);
  for (const auto& table : tables) {
    released_.wait(lock, [&] { return held_.count(table) == 0; });
    held_.insert(table);
    held.tables_.push_back(table);
  }
  return held;
}

bool TableLocks::IsHeld(const std::string& table) const {
  std::lock_guard lock(mutex_);
  return held_.count(table) != 0;
}

void TableLocks::Release(const std::vector<std::string>& tables) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& table : tables) held_.erase(table);
  }
  released_.notify_all();
}

}  // namespace gateway
