// The HTTP transport to the POS server: one POST per call on a new client, UTF-8 JSON,
// one deadline for the whole call (connecting, sending and the answer together), answers
// of bounded size, and redirects followed only to the same host and port.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace gateway {

// A call that did not bring an answer, and whose request never reached the server (no
// connection, a redirect refused) or that the server answered with an error (an HTTP error
// status, an answer too large). The message is GBK text.
class PosTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request was sent but no answer came: the call ran out of time or the connection
// closed while the gateway waited. The server may have carried the operation out.
class PosNoAnswerError : public PosTransportError {
 public:
  using PosTransportError::PosTransportError;
};

inline constexpr int kPosPort = 8091;

// The limits of one call.
//
// The deadline: the driver gives a handheld's request 20 s for its reply. A command makes
// at most two POS calls (DL, DC on a free table, CT), and its statements take well under a
// second, so two calls of 5 s leave about half of the driver's wait for the radio, the
// reply screens and the request files. A healthy POS answers in milliseconds; 5 s is the
// time the gateway always gave it to answer.
//
// The answer size: the largest answer an operation has is a few hundred bytes; a POS that
// echoes a whole order back stays far below 4 MiB (a 20-line order with two set meals is a
// body of about 35 KiB). Anything larger is refused instead of filling the memory and the
// log.
struct PosCallLimits {
  std::chrono::milliseconds deadline{5000};
  size_t max_answer_bytes = 4u << 20;
  int max_redirects = 5;
};

// http://<server_ip>:8091/vantry/<path>
std::string PosUrl(const std::string& server_ip, const std::string& path, int port = kPosPort);

// Posts `body` (UTF-8 JSON) to `url` with Content-Type "application/json; charset=UTF-8"
// and returns the answer body (UTF-8). A redirect is followed with the same POST when it
// points to the same scheme, host and port; any other target is refused without a request
// to it. Throws PosNoAnswerError when a request went out and its answer never came, and
// PosTransportError for every other failure.
std::string PostPosJson(const std::string& url, const std::string& body,
                        const PosCallLimits& limits = {});

}  // namespace gateway
