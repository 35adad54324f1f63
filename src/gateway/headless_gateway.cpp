/*
 * Builds a Qt core application, a service logging to standard output and a link endpoint bound in
 * the site folder. It then starts the gateway on that endpoint with the driver launched at once,
 * and feeds link messages, the watchdog and stop signals through the event loop until
 * close_gateway quits it.
 */
#include "gateway/headless_gateway.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "exchange/gbk.h"
#include "exchange/site_folders.h"
#include "exchange/stop_signals.h"
#include "gateway/gateway_service.h"
#include "gateway/service_events.h"

namespace gateway {

using exchange::G;

int RunHeadless(const exchange::SiteFolders& folders, int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromUtf8("Kelmar无线手持机通讯程序"));

  StdoutLogPane pane;
  GatewayService gateway(folders, pane);
  std::string error;
  auto events = ServiceEvents::Bind(gateway.identity().site_folder, &error);
  if (!events) {
    gateway.log().WriteLog(Logger::kError, G("通讯端点创建失败: ") + error);
    return 1;
  }
  if (!gateway.Start(events->endpoint(), GatewayService::DriverStart::kAtOnce)) return 1;

  // Closing the service before quit ends the workers, the database and the driver while the loop
  // still runs; a second call finds Close already done.
  auto close_gateway = [&] {
    gateway.Close();
    app.quit();
  };
  events->Start(
      [&](const exchange::LinkMessage& message) { return gateway.OnLinkMessage(message); },
      close_gateway, [&] { gateway.OnWatchdog(); });

  int stop_fd = exchange::WatchStopSignals();
  if (stop_fd < 0) return 1;
  QSocketNotifier signal_notifier(stop_fd, QSocketNotifier::Read);
  QObject::connect(&signal_notifier, &QSocketNotifier::activated, [&] {
    exchange::ConsumeStopSignal();
    // Without a window, a stop request is the close button clicked twice.
    if (gateway.CloseClicked() || gateway.CloseClicked()) close_gateway();
  });

  return app.exec();
}

}  // namespace gateway
