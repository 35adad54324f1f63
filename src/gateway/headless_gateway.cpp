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
#include "gateway/commands/command_processor.h"
#include "gateway/core/config.h"
#include "gateway/core/driver_control.h"
#include "gateway/core/gateway_link.h"
#include "gateway/core/log.h"
#include "gateway/core/operator_messages.h"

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

  Identity identity = DeriveIdentity(exchange::ExecutableFolder());
  StdoutLogPane pane;
  Logger log(identity.log_folder, &pane);
  HeadlessMessages messages(log);

  Config config;
  if (!LoadConfig(identity.program_folder, config)) {
    messages.ShowMsg(G("未发现KelmarHand.ini配置文件! "), "S");
    return 1;
  }
  log.SetShowAllLogs(config.show_all_logs == 1);

  std::string error;
  const int64_t own_endpoint = ::getpid();
  auto endpoint = exchange::LinkEndpoint::Bind(identity.program_folder, std::to_string(own_endpoint), &error);
  if (!endpoint) {
    messages.ShowMsg(G("通讯端点创建失败: ") + error, "S");
    return 1;
  }

  CommandContext context{log, config};
  CommandProcessor processor(context);
  GatewayLink link(identity.program_folder, log, [&processor](exchange::Lines& lines) { processor.Process(lines); });
  DriverControl driver(identity.program_folder, config.orvex_file_name, log, own_endpoint);

  bool closed = false;
  // The main window's close and destruction, run once.
  auto close_gateway = [&] {
    if (closed) return;
    closed = true;
    driver.Close(link.peer());
    driver.Destroy();
    app.quit();
  };

  QSocketNotifier link_notifier(endpoint->fd(), QSocketNotifier::Read);
  QObject::connect(&link_notifier, &QSocketNotifier::activated, [&] {
    while (auto message = endpoint->Receive()) {
      if (message->msg == exchange::kWmClose) {
        close_gateway();
        return;
      }
      link.OnMessage(*message);
    }
  });

  if (!WatchStopSignals()) return 1;
  QSocketNotifier signal_notifier(signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(&signal_notifier, &QSocketNotifier::activated, [&] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(signal_pipe[0], &byte, 1);
    // Without a window, a stop request is the close button clicked twice.
    if (driver.CloseClicked() || driver.CloseClicked()) close_gateway();
  });

  QTimer watchdog;
  watchdog.setInterval(DriverControl::kWatchdogIntervalMs);
  QObject::connect(&watchdog, &QTimer::timeout, [&] { driver.OnWatchdog(); });
  watchdog.start();

  log.WriteLog(Logger::kNormal, G("Kelmar无线手持机通讯程序 ") + identity.version + G(" 已启动，通讯端点 ") +
                                    std::to_string(own_endpoint));
  if (config.auto_open_orvex == 1) driver.LaunchClicked();

  return app.exec();
}

}  // namespace gateway
