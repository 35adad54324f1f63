// The console's icon in the notification area: hint "Kelmar无线手持机通讯程序", a click, a
// double click or the menu entry "打开系统" brings the window back. Where the desktop has no
// notification area the icon is never shown and a minimised window stays minimised.
#pragma once

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>

namespace gateway {

class ConsoleTray {
 public:
  // `restore` shows the window again.
  explicit ConsoleTray(std::function<void()> restore);

  // True when the desktop offers a notification area.
  static bool Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void Show() { icon_.show(); }
  void Hide() { icon_.hide(); }
  // The menu entry "打开系统".
  QAction* open_action() const { return open_; }
  // The icon itself, whose clicks arrive as its activated() signal.
  QSystemTrayIcon& icon() { return icon_; }

 private:
  QSystemTrayIcon icon_;
  QMenu menu_;
  QAction* open_;
};

}  // namespace gateway
