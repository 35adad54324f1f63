// The HTTP transport to the POS server: one POST per call on a new client, UTF-8 JSON,
// redirects followed with the POST kept, connecting and reading each bounded by 5 s.
#pragma once

#include <stdexcept>
#include <string>

namespace gateway {

// A call that did not bring an answer: no connection, a time-out, an HTTP error status.
// The message is GBK text.
class PosTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kPosPort = 8091;
inline constexpr long kPosTimeoutMs = 5000;

// http://<server_ip>:8091/vantry/<path>
std::string PosUrl(const std::string& server_ip, const std::string& path, int port = kPosPort);

// Posts `body` (UTF-8 JSON) to `url` with Content-Type "application/json; charset=UTF-8"
// and returns the answer body (UTF-8). Throws PosTransportError.
std::string PostPosJson(const std::string& url, const std::string& body);

}  // namespace gateway
