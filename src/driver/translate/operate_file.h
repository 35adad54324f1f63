// The driver's half of a request exchange with the gateway, run on a station's thread:
// write TXT/T<n>.TXT, announce it with WM_LINK n, and wait on the thread's own queue for
// the gateway's reply TXT/R<n>.TXT; and the liveness ping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "exchange/text_lines.h"
#include "exchange/thread_queue.h"

namespace driver {

// What the handheld is shown when the gateway does not answer in time (GBK).
std::string BusyText();

class TOperateFile {
 public:
  static constexpr std::chrono::milliseconds kReplyWait{20000};
  static constexpr std::chrono::milliseconds kPingWait{5000};

  // `gateway` is the gateway's endpoint number, which the main thread may change (message
  // 1924); `queue` is the station thread's queue, fed by the main thread. Creates TXT/ (or
  // tightens it) to this user.
  TOperateFile(std::string site_folder, const std::atomic<int64_t>& gateway,
               exchange::ThreadQueue& queue);

  // Deletes R<slot> (retrying), writes T<slot> through a temporary file and a rename, mode
  // 0600 (retrying), and announces it. TXT/ is created or tightened to this user first; when
  // it cannot be (a symbolic link, for one) nothing is written. After the last failed attempt the
  // request is announced anyway. Without `announce` the file is written but the gateway is not told
  // (a slot whose number the gateway would take for another link code).
  void SendRequest(int64_t slot, const exchange::Lines& lines, bool announce = true);

  // Waits for thread messages 1280 with lParam 1 to 8 until one's reply file has a first
  // line equal to `header` without regard to case. True with the reply's lines; false on
  // time-out or a quit request.
  bool AwaitReply(const std::string& header, exchange::Lines& reply,
                  std::chrono::milliseconds timeout = kReplyWait);

  // The whole exchange: sends the request (its first line is the header) and returns the
  // reply's text lines (those after the header), or the busy text alone when no reply
  // came or the reply had nothing after the header.
  exchange::Lines Exchange(int64_t slot, const exchange::Lines& request);

  // Posts WM_LINK 11 and waits for thread message 1281 with lParam 11. The wait also ends,
  // without success, as soon as `stop` (when given) says so.
  bool Ping(std::chrono::milliseconds timeout = kPingWait, const std::function<bool()>& stop = {});

 private:
  std::string site_folder_;
  std::string exchange_folder_;
  const std::atomic<int64_t>& gateway_;
  exchange::ThreadQueue& queue_;
};

}  // namespace driver
