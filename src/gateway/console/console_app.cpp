#include "gateway/console/console_app.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>

#include "exchange/qt_chinese.h"
#include "exchange/site_folders.h"
#include "exchange/stop_signals.h"
#include "gateway/console/main_window.h"

namespace gateway {
int RunConsole(const exchange::SiteFolders& folders, int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("Kelmar无线手持机通讯程序"));
  exchange::InstallQtChinese(app);
  // A message box closed while the window sits in the notification area must not end the
  // gateway; the window's close ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  MainWindow window(folders);
  // SIGTERM and SIGINT (the desktop session ending, Ctrl-C) close the window as its close
  // box does, so the driver is stopped and the log ends as usual. They are watched before the
  // start-up: a stop that arrives before the event loop runs waits in the socket and closes
  // the window as soon as the loop starts.
  std::unique_ptr<QSocketNotifier> stop;
  int stop_fd = exchange::WatchStopSignals();
  if (stop_fd >= 0) {
    stop = std::make_unique<QSocketNotifier>(stop_fd, QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, [&window] {
      exchange::ConsumeStopSignal();
      window.close();
    });
  }
  if (!window.Start()) return 1;
  window.ShowAsConfigured();
  return app.exec();
}

}  // namespace gateway
