#include "gateway/headless_gateway.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/program_folder.h"
#include "exchange/stop_signals.h"
#include "gateway/gateway_service.h"

namespace gateway {

using exchange::G;

int RunHeadless(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromUtf8("Kelmar无线手持机通讯程序"));

  StdoutLogPane pane;
  GatewayService gateway(exchange::ExecutableFolder(), pane);
  const int64_t own_endpoint = ::getpid();
  std::string error;
  auto endpoint = exchange::LinkEndpoint::Bind(gateway.identity().program_folder,
                                               std::to_string(own_endpoint), &error);
  if (!endpoint) {
    gateway.log().WriteLog(Logger::kNormal, G("通讯端点创建失败: ") + error);
    return 1;
  }
  if (!gateway.Start(own_endpoint)) return 1;

  auto close_gateway = [&] {
    gateway.Close();
    app.quit();
  };

  QSocketNotifier link_notifier(endpoint->fd(), QSocketNotifier::Read);
  QObject::connect(&link_notifier, &QSocketNotifier::activated, [&] {
    while (auto message = endpoint->Receive()) {
      if (gateway.OnLinkMessage(*message)) {
        close_gateway();
        return;
      }
    }
  });

  int stop_fd = exchange::WatchStopSignals();
  if (stop_fd < 0) return 1;
  QSocketNotifier signal_notifier(stop_fd, QSocketNotifier::Read);
  QObject::connect(&signal_notifier, &QSocketNotifier::activated, [&] {
    exchange::ConsumeStopSignal();
    // Without a window, a stop request is the close button clicked twice.
    if (gateway.CloseClicked() || gateway.CloseClicked()) close_gateway();
  });

  QTimer watchdog;
  watchdog.setInterval(DriverControl::kWatchdogIntervalMs);
  QObject::connect(&watchdog, &QTimer::timeout, [&] { gateway.OnWatchdog(); });
  watchdog.start();

  return app.exec();
}

}  // namespace gateway
