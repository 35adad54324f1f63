// What possim received: the last requests with their raw bodies and outcomes, so client
// tests can compare the bodies their code sent.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "fields.h"

namespace possim {

struct ReceivedRequest {
  std::uint64_t seq = 0;
  std::string path;  // after /vantry/
  std::string content_type;
  std::string body;     // the bytes as received
  std::string outcome;  // "ok", "refused", "fault:<mode>", "error"
  std::string msg;      // the answer's msg
};

// Thread-safe; keeps the newest kCapacity requests.
class RequestLog {
 public:
  static constexpr size_t kCapacity = 500;

  std::uint64_t Add(const std::string& path, const std::string& content_type,
                    const std::string& body);
  void SetOutcome(std::uint64_t seq, const std::string& outcome, const std::string& msg);
  // Oldest first; only `path` when it is not empty.
  Json ToJson(const std::string& path) const;
  std::optional<ReceivedRequest> Last(const std::string& path) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<ReceivedRequest> requests_;  // guarded by mutex_
  std::uint64_t next_seq_ = 1;            // guarded by mutex_
};

}  // namespace possim
