// The log of received requests.
#include "request_log.h"

namespace possim {

// Sequence numbers grow under the lock and stay unique even after the oldest entry is dropped once
// the log exceeds kCapacity.
std::uint64_t RequestLog::Add(const std::string& path, const std::string& content_type,
                              const std::string& body) {
  std::lock_guard lock(mutex_);
  ReceivedRequest request;
  request.seq = next_seq_++;
  request.path = path;
  request.content_type = content_type;
  request.body = body;
  requests_.push_back(std::move(request));
  if (requests_.size() > kCapacity) requests_.pop_front();
  return requests_.back().seq;
}

// Searches newest first; a sequence number already dropped from the log is ignored without error.
void RequestLog::SetOutcome(std::uint64_t seq, const std::string& outcome, const std::string& msg) {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
    if (it->seq == seq) {
      it->outcome = outcome;
      it->msg = msg;
      return;
    }
  }
}

// An empty path lists all requests; otherwise the path must match exactly, and count is the number
// of requests listed.
Json RequestLog::ToJson(const std::string& path) const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const auto& request : requests_) {
    if (!path.empty() && request.path != path) continue;
    Json item;
    item["seq"] = request.seq;
    item["path"] = request.path;
    item["contentType"] = request.content_type;
    item["body"] = request.body;
    item["outcome"] = request.outcome;
    item["msg"] = request.msg;
    list.push_back(std::move(item));
  }
  Json json;
  json["count"] = list.size();
  json["requests"] = std::move(list);
  return json;
}

// Returns the newest request whose path matches, or any newest one when the path is empty.
std::optional<ReceivedRequest> RequestLog::Last(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
    if (path.empty() || it->path == path) return *it;
  return std::nullopt;
}

// next_seq_ is kept, so sequence numbers are not reused after clearing.
void RequestLog::Clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace possim
