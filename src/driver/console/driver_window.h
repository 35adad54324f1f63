// TMainFrm, the driver's main window "vazezur": three pages behind large tab buttons
// (monitor, test, download), the status bar, the tray icon, and the operator login that
// opens every page. It wires the polling thread's reports to the pages; the thread never
// touches a widget itself.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "driver/admin/driver_link.h"
#include "driver/admin/driver_startup.h"
#include "driver/admin/test_page_rules.h"
#include "driver/console/download_page.h"
#include "driver/console/login_dialog.h"
#include "driver/console/monitor_page.h"
#include "driver/console/test_page.h"

namespace driver {

class DriverWindow : public QMainWindow {
 public:
  enum Page { kMonitorPage = 0, kTestPage = 1, kDownloadPage = 2 };

  // Before runtime.Start(): takes over the runtime's reports (monitor lines, status bar,
  // refresh, messages, test results, download reports) and the link's window codes.
  // `site_folder` ends with '/'. The window starts hidden.
  DriverWindow(DriverRuntime& runtime, DriverLink& link, std::string site_folder);
  ~DriverWindow() override;

  // After start-up: hidden with the tray icon, or minimised where there is no tray.
  void StartHidden();
  // The tray icon was clicked: the window is shown and asks for the login.
  void ShowFromTray();
  // Back to the tray (the minimize button, "退出" of the login).
  void HideToTray();
  // WM_LINK 12: the window is shown on the download page (the login is asked for first).
  void ShowDownloadPage();
  void ShowPage(Page page);

  // Stops the polling thread while this thread keeps serving its queued work, so that a
  // step waiting for the window can end. The window shows nothing from the thread after.
  void StopPolling();

  bool logged_in() const { return logged_in_; }
  Page page() const { return static_cast<Page>(pages_->currentIndex()); }
  MonitorPage* monitor_page() const { return monitor_; }
  TestPage* test_page() const { return test_; }
  DownloadPage* download_page() const { return download_; }
  // The open login dialog, or null.
  LoginDialog* login_dialog() const { return login_; }
  QAbstractButton* page_button(Page page) const { return tabs_->button(page); }
  QSystemTrayIcon* tray() const { return tray_; }
  QLabel* status_text() const { return status_; }
  // The top panel's two buttons that put the driver back into the tray.
  const std::vector<QAbstractButton*>& hide_buttons() const { return hide_buttons_; }

 protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // The station ports and their handhelds on every page (at start and when the device
  // files changed).
  void SetStations(const Stations& stations);
  // The first time the window shows it goes to the middle of its screen.
  void PlaceOnFirstShow();
  // The login dialog in the middle of the window.
  void PlaceLogin();
  void AskLogin();
  void SetLoggedIn(bool logged_in);
  void OnPageShown(int page);

  DriverRuntime& runtime_;
  DriverLink& link_;
  std::string site_folder_;
  std::atomic<bool> closing_{false};
  std::unique_ptr<TestPageRules> rules_;
  bool logged_in_ = false;
  bool hiding_ = false;
  bool placed_ = false;

  QButtonGroup* tabs_;
  std::vector<QAbstractButton*> hide_buttons_;
  QStackedWidget* pages_;
  MonitorPage* monitor_;
  TestPage* test_;
  DownloadPage* download_;
  QLabel* port_label_;
  QLabel* status_;
  QSystemTrayIcon* tray_ = nullptr;
  QPointer<LoginDialog> login_;
  QPoint login_placed_at_;  // where PlaceLogin put the dialog last
};

}  // namespace driver
