#include "gateway/posapi/pos_transport.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>

namespace gateway {
namespace {

using Clock = std::chrono::steady_clock;

// The answer body, refused past its limit.
struct Answer {
  std::string text;
  size_t limit = 0;
  bool too_large = false;
};

size_t Collect(char* data, size_t size, size_t count, void* out) {
  auto* answer = static_cast<Answer*>(out);
  size_t bytes = size * count;
  if (answer->text.size() + bytes > answer->limit) {
    answer->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  answer->text.append(data, bytes);
  return bytes;
}

// libcurl wants its global set-up once per process, before any handle.
void InitCurlOnce() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// Scheme, host and port of an absolute URL (the port filled in when the URL has none).
struct Origin {
  std::string scheme, host, port;
};

bool ParseOrigin(const std::string& url, Origin& origin) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return false;
  auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return false;
    out = text;
    curl_free(text);
    return true;
  };
  return part(CURLUPART_SCHEME, 0, origin.scheme) && part(CURLUPART_HOST, 0, origin.host) &&
         part(CURLUPART_PORT, CURLU_DEFAULT_PORT, origin.port);
}

// A redirect may only lead to another path of the same server over plain HTTP: the bodies
// carry the password digest and access tokens.
bool SameServer(const std::string& from, const std::string& to) {
  Origin a, b;
  if (!ParseOrigin(from, a) || !ParseOrigin(to, b)) return false;
  return strcasecmp(b.scheme.c_str(), "http") == 0 &&
         strcasecmp(a.host.c_str(), b.host.c_str()) == 0 && a.port == b.port;
}

// One POST without following redirects, bounded by `remaining`. Sets `location` when the
// answer is a redirect.
std::string PostOnce(const std::string& url, const std::string& body, long remaining_ms,
                     const PosCallLimits& limits, std::string& location) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw PosTransportError("curl_easy_init failed");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=UTF-8"),
      curl_slist_free_all);
  Answer answer;
  answer.limit = limits.max_answer_bytes;
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Connecting, sending and the whole answer together: a POS that trickles its answer byte
  // by byte ends at the same moment as one that says nothing.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, remaining_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, remaining_ms);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(h);
  if (answer.too_large)
    throw PosTransportError("Answer larger than " + std::to_string(limits.max_answer_bytes) +
                            " bytes");
  if (rc != CURLE_OK) {
    std::string message = rc == CURLE_OPERATION_TIMEDOUT ? std::string("Call timed out")
                          : error[0] != '\0'             ? std::string(error)
                                                         : std::string(curl_easy_strerror(rc));
    // The request's header lines count once they were handed to the connection; from then
    // on the server may act on it whatever happens to its answer.
    long request_bytes = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
    if (request_bytes > 0) throw PosNoAnswerError(message);
    throw PosTransportError(message);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400) {
    char* target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    if (target != nullptr) {
      location = target;
      return {};
    }
  }
  if (status >= 400 || (status >= 300 && status < 400))
    throw PosTransportError("HTTP " + std::to_string(status));
  return std::move(answer.text);
}

}  // namespace

std::string PosUrl(const std::string& server_ip, const std::string& path, int port) {
  return "http://" + server_ip + ":" + std::to_string(port) + "/vantry/" + path;
}

std::string PostPosJson(const std::string& url, const std::string& body,
                        const PosCallLimits& limits) {
  InitCurlOnce();
  const Clock::time_point end = Clock::now() + limits.deadline;
  std::string target = url;
  for (int redirects = 0;; ++redirects) {
    auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // The previous request was answered (a redirect): the next one has not gone out yet.
    if (remaining <= 0) throw PosTransportError("Call timed out");
    std::string location;
    std::string answer = PostOnce(target, body, static_cast<long>(remaining), limits, location);
    if (location.empty()) return answer;
    if (!SameServer(url, location))
      throw PosTransportError("Redirect to another server refused: " + location.substr(0, 200));
    if (redirects >= limits.max_redirects) throw PosTransportError("Too many redirects");
    target = location;
  }
}

}  // namespace gateway
