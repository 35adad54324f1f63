#include "gateway/posapi/pos_transport.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "exchange/gbk.h"

namespace gateway {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The read time-out: the call ends when neither a byte was sent nor one received for
// kPosTimeoutMs. libcurl reports progress at least once a second.
struct ReadWatch {
  curl_off_t sent = -1;
  curl_off_t received = -1;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  bool timed_out = false;
};

int WatchProgress(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* watch = static_cast<ReadWatch*>(data);
  auto now = std::chrono::steady_clock::now();
  if (sent != watch->sent || received != watch->received) {
    watch->sent = sent;
    watch->received = received;
    watch->last_activity = now;
    return 0;
  }
  if (now - watch->last_activity >= std::chrono::milliseconds(kPosTimeoutMs)) {
    watch->timed_out = true;
    return 1;
  }
  return 0;
}

// libcurl wants its global set-up once per process, before any handle.
void InitCurlOnce() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

}  // namespace

std::string PosUrl(const std::string& server_ip, const std::string& path, int port) {
  return "http://" + server_ip + ":" + std::to_string(port) + "/vantry/" + path;
}

std::string PostPosJson(const std::string& url, const std::string& body) {
  InitCurlOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw PosTransportError("curl_easy_init failed");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=UTF-8"),
      curl_slist_free_all);
  std::string answer;
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // A POS machine that is switched off must not hold the gateway's only thread.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kPosTimeoutMs);
  ReadWatch watch;
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(h);
  if (watch.timed_out) throw PosTransportError("Read timed out");
  if (rc != CURLE_OK) throw PosTransportError(error[0] != '\0' ? error : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) throw PosTransportError("HTTP " + std::to_string(status));
  return answer;
}

}  // namespace gateway
