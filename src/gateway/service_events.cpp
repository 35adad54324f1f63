/*
 * Binds a link endpoint named after the process id. Once Start runs, the socket notifier drains
 * its messages whenever the socket is readable, and a timer ticks the watchdog. A message whose
 * handler answers true sets closed_, which stops further delivery and makes the still-running
 * timer skip the watchdog handler.
 */
#include "gateway/service_events.h"

#include <unistd.h>

#include "gateway/core/driver_control.h"

namespace gateway {

std::unique_ptr<ServiceEvents> ServiceEvents::Bind(const std::string& site_folder,
                                                   std::string* error) {
  // The process id names the endpoint, so each gateway process binds an endpoint of its own.
  const int64_t number = ::getpid();
  auto endpoint = exchange::LinkEndpoint::Bind(site_folder, std::to_string(number), error);
  if (!endpoint) return nullptr;
  return std::unique_ptr<ServiceEvents>(new ServiceEvents(number, std::move(endpoint)));
}

ServiceEvents::ServiceEvents(int64_t number, std::unique_ptr<exchange::LinkEndpoint> endpoint)
    : endpoint_number_(number), endpoint_(std::move(endpoint)) {}

void ServiceEvents::Start(MessageHandler on_message, std::function<void()> on_close,
                          std::function<void()> on_watchdog) {
  on_message_ = std::move(on_message);
  on_close_ = std::move(on_close);
  on_watchdog_ = std::move(on_watchdog);
  notifier_ = std::make_unique<QSocketNotifier>(endpoint_->fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
  watchdog_.setInterval(DriverControl::kWatchdogIntervalMs);
  QObject::connect(&watchdog_, &QTimer::timeout, [this] {
    if (!closed_) on_watchdog_();
  });
  watchdog_.start();
}

void ServiceEvents::Drain() {
  // Reads until Receive returns nothing, because one notification may cover several queued
  // messages. On close, the notifier is disabled before on_close_ runs, so no later readiness
  // brings delivery back.
  while (!closed_) {
    auto message = endpoint_->Receive();
    if (!message) return;
    if (on_message_(*message)) {
      closed_ = true;
      notifier_->setEnabled(false);
      on_close_();
      return;
    }
  }
}

}  // namespace gateway
