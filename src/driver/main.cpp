// Orvex: the radio driver. Started by the gateway with the gateway's endpoint number.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <optional>

#include "driver/admin/driver_instance.h"
#include "driver/admin/driver_link.h"
#include "driver/admin/driver_startup.h"
#include "exchange/link.h"
#include "exchange/program_folder.h"
#include "exchange/stop_signals.h"

int main(int argc, char** argv) {
  const std::string folder = exchange::ExecutableFolder();
  std::optional<int64_t> gateway;
  if (argc > 1) gateway = driver::ParseEndpoint(argv[1]);

  driver::InstanceClaim claim = driver::ClaimInstance(folder, gateway);
  if (!claim.instance) {
    if (!claim.error.empty()) std::fprintf(stderr, "Orvex: %s\n", claim.error.c_str());
    return 0;  // another copy runs, or there is no gateway to serve
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("vazezur");

  const int64_t own_endpoint = ::getpid();
  std::string error;
  auto endpoint = exchange::LinkEndpoint::Bind(folder, std::to_string(own_endpoint), &error);
  if (!endpoint) {
    std::fprintf(stderr, "Orvex: %s\n", error.c_str());
    return 1;
  }

  driver::DriverLink link(folder, own_endpoint, *gateway);
  link.Announce();

  // Settings, stations, ports and the polling thread; the link forwards to the thread
  // from here on.
  driver::DriverRuntime runtime(folder, driver::ExecutablePath(), link);
  runtime.Start();

  auto drain = [&](exchange::LinkEndpoint& from) {
    try {
      while (auto message = from.Receive())
        if (link.OnMessage(*message)) app.quit();
    } catch (const std::exception& error) {
      runtime.error_log().LogException(error, "vazezur");
    }
  };
  QSocketNotifier main_notifier(endpoint->fd(), QSocketNotifier::Read);
  QObject::connect(&main_notifier, &QSocketNotifier::activated, [&] { drain(*endpoint); });
  QSocketNotifier instance_notifier(claim.instance->fd(), QSocketNotifier::Read);
  QObject::connect(&instance_notifier, &QSocketNotifier::activated, [&] { drain(*claim.instance); });

  QSocketNotifier signal_notifier(exchange::WatchStopSignals(), QSocketNotifier::Read);
  QObject::connect(&signal_notifier, &QSocketNotifier::activated, [&] {
    exchange::ConsumeStopSignal();
    app.quit();
  });

  int rc = app.exec();
  // The main window goes away: stop the polling thread, ask the gateway to close; the
  // ports are closed with the thread.
  runtime.Stop();
  link.RequestGatewayClose();
  return rc;
}
