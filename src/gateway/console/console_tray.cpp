/*
 * Builds the notification-area icon with the standard computer icon, its tooltip and a one-entry
 * context menu; the menu entry, a single click and a double click all call the given restore
 * function.
 */
#include "gateway/console/console_tray.h"

#include <QApplication>
#include <QStyle>

namespace gateway {

ConsoleTray::ConsoleTray(std::function<void()> restore) {
  icon_.setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
  icon_.setToolTip(QString::fromUtf8("Kelmar无线手持机通讯程序"));
  open_ = menu_.addAction(QString::fromUtf8("打开系统"));
  QObject::connect(open_, &QAction::triggered, restore);
  icon_.setContextMenu(&menu_);
  QObject::connect(
      &icon_, &QSystemTrayIcon::activated, [restore](QSystemTrayIcon::ActivationReason reason) {
        // A click, as on the driver's icon, or a double click.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) restore();
      });
}

}  // namespace gateway
