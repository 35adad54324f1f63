#include "gateway/console/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QStatusBar>
#include <thread>

#include "exchange/gbk.h"
#include "exchange/qt_text.h"
#include "exchange/text_lines.h"
#include "gateway/core/database.h"
#include "gateway/mapping/data_files.h"
#include "gateway/mapping/driver_files.h"
#include "gateway/mapping/fixed_fields.h"
#include "gateway/mapping/map_sync.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/settings_save.h"
#include "gateway/simulation_test.h"

namespace gateway {
namespace {

using exchange::Utf;

using exchange::G;

// The request field's lines in GBK, as a handheld's request file holds them.
exchange::Lines RequestLines(const QString& text) {
  exchange::Lines lines;
  QString normal = text;
  normal.replace("\r\n", "\n").replace('\r', '\n');
  QStringList parts = normal.split('\n');
  // The field's last line end does not start another line.
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  for (const QString& part : parts) lines.push_back(exchange::ToGbk(part.toStdString()));
  return lines;
}

// The warnings of a run of the driver's files as one box: each line cut after
// kBoxLineBytes (the log holds it whole; a shared-code line ends with its list of codes).
std::string WarningBox(const std::string& heading, const std::vector<std::string>& warnings) {
  constexpr size_t kBoxLineBytes = 400;
  std::string text = heading;
  for (const std::string& warning : warnings) {
    std::string line = CutName(warning, kBoxLineBytes);
    if (line.size() < warning.size()) line += G("…(全文见日志)");
    text += "\n\n" + line;
  }
  return text;
}

}  // namespace

MainWindow::MainWindow(const std::string& site_folder, QWidget* parent)
    : MainWindow(exchange::SiteFolders{site_folder, site_folder,
                                       exchange::SiteFolders::Source::kBesideExecutable},
                 parent) {}

MainWindow::MainWindow(const exchange::SiteFolders& folders, QWidget* parent)
    : QMainWindow(parent), log_view_(new LogView), messages_(this) {
  setWindowTitle(QString::fromUtf8("Kelmar无线手持机通讯程序"));
  gateway_ = std::make_unique<GatewayService>(folders, *log_view_);
  gateway_->SetMessages(messages_);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("pages");
  monitor_ = new MonitorPage(log_view_, pages_);
  pages_->addTab(monitor_, QString::fromUtf8("通讯监控"));
  mapping_ = new MappingPage(*gateway_, messages_, pages_);
  pages_->addTab(mapping_, QString::fromUtf8("基础数据编码映射"));
  settings_ = new SettingsPage(pages_);
  pages_->addTab(settings_, QString::fromUtf8("系统设置"));
  devices_ = new DevicePage(*gateway_, messages_, pages_);
  pages_->addTab(devices_, QString::fromUtf8("基站手持机设置"));
  setCentralWidget(pages_);
  BuildStatusBar();
  tray_ = std::make_unique<ConsoleTray>([this] { RestoreFromTray(); });
  ConnectActions();
  resize(1024, 700);
}

MainWindow::~MainWindow() {
  if (started_ && !closed_) gateway_->Close();
}

void MainWindow::BuildStatusBar() {
  hand_type_label_ = new QLabel(QString::fromUtf8("手持机型号："), this);
  hand_type_label_->setObjectName("handTypeLabel");
  org_label_ = new QLabel(this);
  org_label_->setObjectName("orgLabel");
  clock_label_ = new QLabel(this);
  clock_label_->setObjectName("clockLabel");
  auto* version = new QLabel(QString::fromUtf8(exchange::kVersion), this);
  version->setObjectName("versionLabel");
  busy_label_ = new QLabel(this);
  busy_label_->setObjectName("busyLabel");
  busy_label_->setStyleSheet("QLabel { color: #b00000; font-weight: bold; }");
  busy_label_->hide();
  statusBar()->addWidget(hand_type_label_);
  statusBar()->addWidget(org_label_, 1);
  statusBar()->addWidget(busy_label_);
  statusBar()->addPermanentWidget(clock_label_);
  statusBar()->addPermanentWidget(version);
  auto tick = [this] {
    clock_label_->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
  };
  tick();
  connect(&clock_, &QTimer::timeout, this, tick);
  clock_.start(1000);
}

void MainWindow::ConnectActions() {
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) { OnTabSelected(index); });
  connect(monitor_->launch_button(), &QPushButton::clicked, this, [this] { LaunchClicked(); });
  connect(monitor_->close_button(), &QPushButton::clicked, this, [this] { CloseClicked(); });
  connect(monitor_->sync_button(), &QPushButton::clicked, this, [this] { SyncClicked(); });
  connect(monitor_->download_button(), &QPushButton::clicked, this, [this] { DownloadClicked(); });
  connect(monitor_->register_button(), &QPushButton::clicked, this, [this] { RegisterClicked(); });
  connect(monitor_->simulate_button(), &QPushButton::clicked, this, [this] { SimulateClicked(); });
  connect(settings_->save_button(), &QPushButton::clicked, this, [this] { SaveSettingsClicked(); });
}

bool MainWindow::Start() {
  std::string error;
  events_ = ServiceEvents::Bind(gateway_->identity().site_folder, &error);
  if (!events_) {
    messages_.ShowMsg(G("通讯端点创建失败: ") + error, "S");
    return false;
  }
  if (!gateway_->Start(events_->endpoint())) return false;
  started_ = true;

  hand_type_label_->setText(QString::fromUtf8("手持机型号：") + Utf(gateway_->config().hand_type));
  try {
    monitor_->category_list()->SetNames(DownloadCategoryNames(gateway_->db()));
  } catch (const std::exception& failure) {
    gateway_->log().WriteLog(Logger::kNormal, G("读取菜品类别失败：") + failure.what());
  }
  org_label_->setText(Utf(gateway_->pos_info().org_name));
  monitor_->rules_text()->setPlainText(RulesText(gateway_->config()));
  pages_->setCurrentIndex(0);
  monitor_->upper_tabs()->setCurrentIndex(0);
  monitor_->slot_list()->setCurrentIndex(0);
  UpdateLinkButtons();

  events_->Start([this](const exchange::LinkMessage& message) { return OnLinkMessage(message); },
                 [this] { close(); },
                 [this] {
                   gateway_->OnWatchdog();
                   UpdateLinkButtons();
                 });
  return true;
}

void MainWindow::ShowAsConfigured() {
  switch (gateway_->config().form_show_mode) {
    case 1:
      showMinimized();
      break;
    case 2:
      showMaximized();
      break;
    default:
      show();
  }
}

bool MainWindow::OnLinkMessage(const exchange::LinkMessage& message) {
  // A request only goes to its slot's worker, and anything during a long action is served
  // at once on this thread: no request waits for the window.
  const bool request = message.msg == exchange::kWmLink && message.lparam >= exchange::kFirstSlot &&
                       message.lparam <= exchange::kLastSlot;
  if (request || busy_) return gateway_->OnLinkMessage(message);
  bool close_now = false;
  RunBusy(QString::fromUtf8("通讯消息"), [&] { close_now = gateway_->OnLinkMessage(message); });
  return close_now;
}

bool MainWindow::RunBusy(const QString& what, const std::function<void()>& work) {
  busy_ = true;
  bool cursor_set = false;
  QTimer show_busy;
  show_busy.setSingleShot(true);
  connect(&show_busy, &QTimer::timeout, this, [&] {
    busy_label_->setText(QString::fromUtf8("忙：") + what + QString::fromUtf8("，请稍候…"));
    busy_label_->show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    cursor_set = true;
  });
  show_busy.start(kBusyDelayMs);

  QEventLoop loop;
  std::string failure;
  bool failed = false;
  std::thread worker([&] {
    try {
      work();
    } catch (const std::exception& error) {
      failed = true;
      failure = error.what();
    } catch (...) {
      failed = true;
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Paint events, timers and the lines the work logs are handled; clicks and keys wait.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();

  show_busy.stop();
  busy_label_->hide();
  busy_label_->clear();
  if (cursor_set) QApplication::restoreOverrideCursor();
  busy_ = false;
  if (close_pending_) QTimer::singleShot(0, this, [this] { close(); });
  // An error must not travel through the event loop, which would end the gateway.
  if (failed) gateway_->log().WriteLog(Logger::kNormal, G("处理异常：") + failure);
  return !failed;
}

void MainWindow::OnTabSelected(int index) {
  if (!started_) return;  // the pages read the gateway's database
  if (index == 0) monitor_->rules_text()->setPlainText(RulesText(gateway_->config()));
  if (index == 2) {
    // The page shows the file as it is now: unsaved changes of an earlier visit are gone.
    LoadConfig(gateway_->identity().site_folder, gateway_->config());
    gateway_->SettingsChanged();
    settings_->Show(gateway_->config());
  }
  if (index == 1) mapping_->Open();
  if (index == 3) devices_->Open();
}

void MainWindow::UpdateLinkButtons() {
  if (!started_) return;
  monitor_->launch_button()->setEnabled(gateway_->driver().LaunchEnabled());
  monitor_->close_button()->setText(Utf(gateway_->driver().CloseCaption()));
}

void MainWindow::LaunchClicked() {
  gateway_->driver().LaunchClicked();
  UpdateLinkButtons();
}

void MainWindow::CloseClicked() {
  bool close_now = false;
  try {
    close_now = gateway_->CloseClicked();
  } catch (const std::exception& failure) {
    gateway_->log().WriteLog(Logger::kNormal, G("CLOSE:") + failure.what());
  }
  UpdateLinkButtons();
  if (close_now) close();
}

void MainWindow::SyncClicked() {
  std::string error;
  RunBusy(QString::fromUtf8("同步映射数据"), [&] {
    try {
      auto counts = SyncAllMaps(gateway_->db(), gateway_->log());
      gateway_->log().WriteLog(Logger::kNormal, G("同步映射数据完成，") + MapSyncSummary(counts));
    } catch (const std::exception& failure) {
      error = failure.what();
      gateway_->log().WriteLog(Logger::kNormal, G("同步映射数据失败：") + error);
    }
  });
  // A pass that stopped on a failed read is not reported as done.
  if (error.empty())
    messages_.ShowMsg(G("同步映射数据完成"), "I");
  else
    messages_.ShowMsg(G("同步映射数据失败：") + error, "S");
}

void MainWindow::DownloadClicked() {
  std::vector<std::string> categories = monitor_->category_list()->CheckedNames();
  // Asked before the run, which holds the handhelds' requests until it is done.
  const StationlessDeviceFiles without_station =
      AskStationlessDeviceFiles(gateway_->db(), gateway_->config(), messages_);
  DriverFilesResult result;
  if (!RunBusy(QString::fromUtf8("生成手持机数据文件"), [&] {
        result = WriteDeviceAndDataFiles(gateway_->db(), gateway_->config(),
                                         gateway_->identity().site_folder, categories,
                                         gateway_->log(), without_station);
      }))
    return;  // the log says what went wrong
  // Half-written data must not be downloaded into the handhelds.
  if (!result.ok) {
    messages_.ShowMsg(result.error, "S");
    return;
  }
  if (!result.warnings.empty())
    messages_.ShowMsg(
        WarningBox(G("手持机数据文件已生成，但有以下问题需要处理："), result.warnings), "S");
  gateway_->PostShowDownload();
}

void MainWindow::RegisterClicked() {
  RunBusy(QString::fromUtf8("设备注册"), [&] { Register(gateway_->pos()); });
  // The log shows the server's verdict; the box only says the step is over.
  messages_.ShowMsg(G("设备注册完成"), "I");
}

void MainWindow::SimulateClicked() {
  exchange::Lines request = RequestLines(monitor_->request_edit()->toPlainText());
  int slot = SimulationSlot(monitor_->slot_list()->currentText().toStdString());
  bool update_token = monitor_->update_token_check()->isChecked();
  SimulationOutcome outcome;
  // On the slot's own worker, after the requests that wait there, as a handheld's request.
  bool ran = false;
  if (!RunBusy(QString::fromUtf8("模拟测试"), [&] {
        ran = gateway_->workers().RunAndWait(slot, [&](SlotSession& session) {
          LogBlock block(gateway_->log());
          outcome =
              RunSimulationTest(session.db, *session.processor, gateway_->log(),
                                gateway_->identity().site_folder, request, slot, update_token);
        });
      }))
    return;  // the log says what went wrong
  if (ran && outcome.status != SimulationOutcome::Status::kDone)
    messages_.ShowMsg(outcome.error, "S");
}

void MainWindow::SaveSettingsClicked() {
  Config wanted = settings_->Values(gateway_->config());
  std::vector<std::string> categories = monitor_->category_list()->CheckedNames();
  const std::string executable = QCoreApplication::applicationFilePath().toStdString();
  // The device files follow the new channels; asked only of settings that can be saved.
  StationlessDeviceFiles without_station = StationlessDeviceFiles::kWrite;
  const Config checked = WithBlankReplacements(wanted);
  if (CheckSettings(checked).empty())
    without_station = AskStationlessDeviceFiles(gateway_->db(), checked, messages_);
  SettingsSaveResult result;
  if (!RunBusy(QString::fromUtf8("保存系统设置"), [&] {
        result =
            SaveSettings(wanted, gateway_->config(), gateway_->identity().site_folder, executable,
                         gateway_->db(), categories, gateway_->log(), without_station);
      }))
    return;  // the log says what went wrong
  gateway_->SettingsChanged();
  if (result.saved) settings_->Show(gateway_->config());
  if (!result.ok) {
    messages_.ShowMsg(result.error, "S");
    return;
  }
  if (!result.warnings.empty()) {
    messages_.ShowMsg(
        WarningBox(G("系统配置信息保存成功，但生成的手持机数据文件有以下问题需要处理："),
                   result.warnings),
        "S");
    return;
  }
  messages_.ShowMsg(G("系统配置信息保存成功! "), "I");
}

void MainWindow::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
  tray_->Hide();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // Minimised, the window goes to the notification area when the desktop has one.
  if (!ConsoleTray::Available()) return;
  tray_->Show();
  QTimer::singleShot(0, this, [this] { hide(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The work in progress uses the database; the window closes when it is done.
    close_pending_ = true;
    event->ignore();
    return;
  }
  if (started_ && !closed_) {
    closed_ = true;
    gateway_->Close();
  }
  tray_->Hide();
  event->accept();
  QCoreApplication::quit();
}

}  // namespace gateway
