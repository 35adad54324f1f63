#include "gateway/headless_gateway.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/program_folder.h"
#include "gateway/gateway_service.h"

namespace gateway {
namespace {

using exchange::G;

int signal_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

// Routes SIGTERM and SIGINT into the event loop through a socket pair.
bool WatchStopSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return true;
}

}  // namespace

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

  if (!WatchStopSignals()) return 1;
  QSocketNotifier signal_notifier(signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(&signal_notifier, &QSocketNotifier::activated, [&] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(signal_pipe[0], &byte, 1);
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
