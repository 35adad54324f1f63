#include "ledger.h"

namespace servicesim {

Ledger::~Ledger() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Ledger::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void Ledger::Write(const nlohmann::json& entry) {
  // Screens may hold a byte that is no valid UTF-8 (a cut character): it is replaced.
  const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace servicesim
