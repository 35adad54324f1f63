// The gateway's console: the main window "Kelmar无线手持机通讯程序" with its four pages,
// the status bar and the tray icon. It owns the gateway (GatewayService) and serves the
// driver's link messages on its own thread, as the service does without a window.
//
// The handhelds' requests run on the gateway's slot workers. Work of the window that may
// wait on the database or the POS server (the simulation test, which waits for its slot's
// worker, the synchronisation, the data files, the registration, a link message other than
// a request) runs on a helper thread while the window's thread keeps painting and shows a
// busy state in the status bar; meanwhile user input waits, but link messages are still
// taken, so no request waits for the window.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "exchange/site_folders.h"
#include "gateway/console/console_tray.h"
#include "gateway/console/device_page.h"
#include "gateway/console/log_view.h"
#include "gateway/console/mapping_page.h"
#include "gateway/console/monitor_page.h"
#include "gateway/console/qt_messages.h"
#include "gateway/console/settings_page.h"
#include "gateway/gateway_service.h"
#include "gateway/service_events.h"

namespace gateway {

class MainWindow : public QMainWindow {
 public:
  // Delay before a piece of work shows the busy state (quick requests do not flicker).
  static constexpr int kBusyDelayMs = 250;

  // The site of `folders`; a site folder alone holds its programs too.
  explicit MainWindow(const exchange::SiteFolders& folders, QWidget* parent = nullptr);
  explicit MainWindow(const std::string& site_folder, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up: the link endpoint, the gateway's start (settings, database, tables,
  // mapping synchronisation, POS identity, driver when AutoOpenOrvex is 1), then the
  // window's steps (category list, status bar, rules text, first pages). False when the
  // gateway must end; the reason was shown in a message box.
  bool Start();
  // Shows the window as FormShowMode says: 1 minimised, 2 maximised, else normal.
  void ShowAsConfigured();

  GatewayService& gateway() { return *gateway_; }
  MonitorPage* monitor() const { return monitor_; }
  MappingPage* mapping() const { return mapping_; }
  SettingsPage* settings() const { return settings_; }
  DevicePage* devices() const { return devices_; }
  QTabWidget* pages() const { return pages_; }
  ConsoleTray& tray() { return *tray_; }
  bool busy() const { return busy_; }

  // Runs `work` on a helper thread; the window's thread paints, keeps the clock going,
  // serves link messages and shows "忙：" + `what` in the status bar after kBusyDelayMs,
  // but takes no user input until the work is done. An exception of `work` is logged as
  // "处理异常：" with its message and gives false.
  bool RunBusy(const QString& what, const std::function<void()>& work);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildStatusBar();
  void ConnectActions();
  void OnTabSelected(int index);
  void UpdateLinkButtons();
  void RestoreFromTray();
  bool OnLinkMessage(const exchange::LinkMessage& message);

  void LaunchClicked();
  void CloseClicked();
  void SyncClicked();
  void DownloadClicked();
  void RegisterClicked();
  void SimulateClicked();
  void SaveSettingsClicked();

  LogView* log_view_;  // owned by the monitor page
  std::unique_ptr<GatewayService> gateway_;
  QtMessages messages_;
  std::unique_ptr<ServiceEvents> events_;
  std::unique_ptr<ConsoleTray> tray_;
  QTabWidget* pages_;
  MonitorPage* monitor_;
  MappingPage* mapping_;
  SettingsPage* settings_;
  DevicePage* devices_;
  QLabel* hand_type_label_;
  QLabel* org_label_;
  QLabel* clock_label_;
  QLabel* busy_label_;
  QTimer clock_;
  bool started_ = false;
  bool busy_ = false;
  bool close_pending_ = false;
  bool closed_ = false;
};

}  // namespace gateway
