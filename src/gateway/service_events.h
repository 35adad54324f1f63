// The gateway's event sources on a Qt event loop, shared by the service and the console:
// the link endpoint (the gateway's process id) whose messages are handed to the gateway,
// and the 20-second watchdog timer.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "exchange/link.h"

namespace gateway {

class ServiceEvents {
 public:
  // Handles one link message; true when the gateway is to close (WM_CLOSE of the driver).
  using MessageHandler = std::function<bool(const exchange::LinkMessage&)>;

  // Binds the endpoint of this process in `site_folder`; null with the reason in
  // `error` when the endpoint cannot be created. Needs a Qt application object.
  static std::unique_ptr<ServiceEvents> Bind(const std::string& site_folder, std::string* error);

  int64_t endpoint() const { return endpoint_number_; }

  // Starts delivering: each message to `on_message` (a true answer stops the delivery and
  // calls `on_close`), the watchdog tick to `on_watchdog`. The handlers run on the thread
  // of the event loop, one at a time.
  void Start(MessageHandler on_message, std::function<void()> on_close,
             std::function<void()> on_watchdog);

 private:
  ServiceEvents(int64_t number, std::unique_ptr<exchange::LinkEndpoint> endpoint);
  void Drain();

  int64_t endpoint_number_;
  std::unique_ptr<exchange::LinkEndpoint> endpoint_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer watchdog_;
  MessageHandler on_message_;
  std::function<void()> on_close_;
  std::function<void()> on_watchdog_;
  bool closed_ = false;
};

}  // namespace gateway
