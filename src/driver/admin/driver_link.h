// The driver's main-window end of the link: the handshake to the gateway, the hand-over
// from a second copy (message 1924), and the forwarding of the gateway's WM_LINK codes to
// the station threads (a reply of slot n to the thread of COMn).
//
// Messages are taken by their kernel-checked sender: WM_CLOSE and the gateway's WM_LINK
// codes only from the gateway's process, the hand-over only from a copy of this same driver
// program, and the handheld message (WM_LINK 0), meant for senders outside the system, from
// any process of this user. Everything else is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "exchange/link.h"
#include "exchange/thread_queue.h"

namespace driver {

class DriverLink {
 public:
  // What the main window does for codes that concern its own windows and the handhelds.
  struct Hooks {
    std::function<void()> show_download_page;                    // WM_LINK 12
    std::function<void()> login_answer_ready;                    // WM_LINK 10
    std::function<void(const std::string& line)> queue_message;  // WM_LINK 0, first line of DX.TXT
    // A message dropped because its sender is not the gateway (nor, for a hand-over, a copy
    // of the driver); called once per sending process.
    std::function<void(const exchange::LinkMessage& message)> refused;
  };

  // `own_endpoint` is the main window's endpoint number, `gateway` the number from the
  // command line (0 when none). `own_executable` is the driver's program file: a hand-over
  // is taken only from a process running it (the default, empty, reads /proc/self/exe).
  DriverLink(std::string site_folder, int64_t own_endpoint, int64_t gateway,
             std::string own_executable = "");

  // Where the gateway's replies and go-ahead go as thread messages (1280 with lParam n, 1281);
  // until one is attached only the handshake is taken. The station threads route each by
  // its slot.
  using Forward = std::function<void(const exchange::LinkMessage& message)>;
  void AttachPolling(Forward forward) { forward_ = std::move(forward); }
  // The same for a single thread's queue.
  void AttachPollingQueue(exchange::ThreadQueue* queue) {
    if (queue == nullptr)
      forward_ = nullptr;
    else
      forward_ = [queue](const exchange::LinkMessage& message) { queue->Post(message); };
  }
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // Main thread: the hooks in place, for a window that takes over some of them.
  Hooks& hooks() { return hooks_; }

  // Posts the handshake (WM_LINK with wParam and lParam both the own endpoint) when the
  // gateway is known.
  void Announce();

  // Handles one message on the main endpoint or the instance endpoint. Returns true for
  // WM_CLOSE: the driver is to end.
  bool OnMessage(const exchange::LinkMessage& message);

  // Asks the gateway to close (the driver's main window is going away).
  void RequestGatewayClose();

  // The gateway's endpoint; the polling thread reads it when it posts.
  const std::atomic<int64_t>& gateway() const { return gateway_; }

 private:
  void ForwardLink(const exchange::LinkMessage& message);
  void DeliverHandheldMessage();

  bool FromGateway(const exchange::LinkMessage& message) const;
  // Reports a dropped message through the hook, once per sender.
  void Refuse(const exchange::LinkMessage& message);

  std::string site_folder_;
  int64_t own_endpoint_;
  std::string own_executable_;
  std::atomic<int64_t> gateway_;
  Forward forward_;
  Hooks hooks_;
  std::set<int64_t> refused_senders_;  // main thread only
};

}  // namespace driver
