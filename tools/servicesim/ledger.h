// The ledger of a run: one JSON line per request a waiter keyed, written and flushed as
// soon as the waiter has read its outcome, so a run that is killed keeps what it did.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace servicesim {

class Ledger {
 public:
  ~Ledger();
  // Creates (truncates) the file; false when it cannot.
  bool Open(const std::string& path);
  void Write(const nlohmann::json& entry);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;  // guarded by mutex_
};

}  // namespace servicesim
