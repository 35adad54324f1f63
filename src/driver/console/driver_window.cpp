#include "driver/console/driver_window.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "driver/admin/login_request.h"
#include "driver/console/message_box.h"
#include "driver/console/ui_thread.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"

namespace driver {
namespace {

// The driver's icon: a handheld with an aerial, for the tray and the window.
QIcon DriverIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 16.0;
    painter.setPen(QPen(QColor(0x22, 0x44, 0x77), 1.2 * s));
    painter.drawLine(QPointF(11 * s, 4 * s), QPointF(11 * s, 0.8 * s));
    painter.setBrush(QColor(0x2f, 0x6f, 0xc0));
    painter.drawRoundedRect(QRectF(4 * s, 4 * s, 9 * s, 11 * s), 1.5 * s, 1.5 * s);
    painter.setBrush(QColor(0xdf, 0xf0, 0xff));
    painter.drawRect(QRectF(5.5 * s, 5.5 * s, 6 * s, 4 * s));
    icon.addPixmap(pixmap);
  }
  return icon;
}

// The pictures of the three page buttons, drawn alike: a screen with a list (monitor), signal
// bars (radio test), an arrow into a tray (download).
QIcon PageIcon(int page) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x2f, 0x6f, 0xc0);
  painter.setPen(QPen(ink, 2));
  switch (page) {
    case 0:
      painter.setBrush(QColor(0xdf, 0xf0, 0xff));
      painter.drawRoundedRect(QRectF(3, 4, 26, 19), 2, 2);
      painter.drawLine(QPointF(11, 28), QPointF(21, 28));
      painter.drawLine(QPointF(16, 23), QPointF(16, 28));
      for (int y : {9, 13, 17}) painter.drawLine(QPointF(8, y), QPointF(24, y));
      break;
    case 1:
      painter.setBrush(ink);
      for (int i = 0; i < 4; ++i) painter.drawRect(QRectF(4 + i * 7, 24 - i * 6, 4, 4 + i * 6));
      break;
    default:
      painter.drawLine(QPointF(16, 3), QPointF(16, 19));
      painter.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(16, 20), QPointF(23, 13)}));
      painter.drawPolyline(
          QPolygonF({QPointF(4, 20), QPointF(4, 28), QPointF(28, 28), QPointF(28, 20)}));
      break;
  }
  return QIcon(pixmap);
}

// The station ports and their handhelds as the pages show them.
Stations StationsOf(const std::vector<StationView>& views) {
  Stations stations;
  for (const StationView& view : views) {
    std::vector<std::string> numbers;
    for (const HandheldState& handheld : view.handhelds) numbers.push_back(handheld.number);
    stations.emplace_back(view.port, numbers);
  }
  return stations;
}

}  // namespace

DriverWindow::DriverWindow(DriverRuntime& runtime, DriverLink& link, std::string site_folder)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowMinimizeButtonHint),
      runtime_(runtime),
      link_(link),
      site_folder_(std::move(site_folder)) {
  setObjectName("TMainFrm");
  setWindowTitle("vazezur");
  setWindowIcon(DriverIcon());
  TReadThread* thread = runtime_.thread();
  rules_ =
      std::make_unique<TestPageRules>(*thread, runtime_.radio_test(), runtime_.layer(),
                                      runtime_.settings_file(), runtime_.settings().wait_time_ms);

  RadioHooks& hooks = runtime_.hooks();
  monitor_ = new MonitorPage([&hooks](bool on) { hooks.monitor_visible = on; },
                             [this, thread](const std::string& port, bool paused) {
                               thread->SetPaused(port, paused);
                               test_->set_polling_paused(thread->paused());
                             });
  test_ = new TestPage(*rules_, site_folder_, closing_);
  download_ = new DownloadPage(runtime_.download(), thread, exchange::ExchangeFolder(site_folder_),
                               closing_);
  // A start ends a pause of polling; the monitor's button shows it.
  test_->set_on_started([this] { monitor_->PollingResumed(); });
  download_->set_on_started([this] { monitor_->PollingResumed(); });

  // The station ports and their handhelds, read before the threads run.
  const Stations stations = StationsOf(thread->Views());

  // The top panel: the three pages as large buttons.
  tabs_ = new QButtonGroup(this);
  auto* panel = new QHBoxLayout;
  const char* captions[] = {"运行监控", "通讯测试", "数据下载"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QToolButton;
    button->setText(QString::fromUtf8(captions[i]));
    button->setIcon(PageIcon(i));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setMinimumSize(96, 64);
    tabs_->addButton(button, i);
    panel->addWidget(button);
  }
  panel->addStretch();
  // The panel's two buttons put the driver back into the tray, as the minimise button does.
  const std::pair<QStyle::StandardPixmap, const char*> hiders[] = {
      {QStyle::SP_TitleBarMinButton, "最小化到托盘"}, {QStyle::SP_DialogCloseButton, "隐藏窗口"}};
  for (const auto& [pixmap, tip] : hiders) {
    auto* button = new QToolButton;
    button->setIcon(style()->standardIcon(pixmap));
    button->setToolTip(QString::fromUtf8(tip));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this] { HideToTray(); });
    panel->addWidget(button, 0, Qt::AlignTop);
    hide_buttons_.push_back(button);
  }
  pages_ = new QStackedWidget;
  pages_->addWidget(monitor_);
  pages_->addWidget(test_);
  pages_->addWidget(download_);
  connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { ShowPage(Page(id)); });
  tabs_->button(kMonitorPage)->setChecked(true);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->addLayout(panel);
  layout->addWidget(pages_, 1);
  setCentralWidget(central);
  port_label_ = new QLabel;
  SetStations(stations);
  status_ = new QLabel;
  statusBar()->addWidget(port_label_);
  statusBar()->addWidget(status_, 1);
  setFixedSize(760, 520);
  SetLoggedIn(false);

  // The polling thread's reports, handed to this thread.
  hooks.monitor = [this](const std::string& line) {
    RunOnWindowThread(
        monitor_, [this, line] { monitor_->AppendFrame(line); }, false, closing_);
  };
  hooks.status = [this](const std::string& text) {
    RunOnWindowThread(
        status_, [this, text] { status_->setText(QString::fromStdString(exchange::ToUtf8(text))); },
        false, closing_);
  };
  hooks.refresh = [this] {
    // A station's thread published its handhelds' states and waits until the list shows
    // every station's as they are now.
    std::vector<HandheldView> views;
    for (const StationView& station : runtime_.thread()->Views())
      for (const HandheldState& handheld : station.handhelds)
        views.push_back(
            {station.port, handheld.number, handheld.operator_name, handheld.logged_in});
    RunOnWindowThread(
        monitor_, [this, views] { monitor_->Refresh(views); }, true, closing_);
  };
  hooks.stations_changed = [this] {
    // The device files changed: the stations as their threads have them now.
    const Stations stations = StationsOf(runtime_.thread()->Views());
    RunOnWindowThread(
        this, [this, stations] { SetStations(stations); }, true, closing_);
  };
  hooks.show_message = [this](const std::string& text, const std::string& caption) {
    runtime_.error_log().LogError(caption + ": " + text);
    RunOnWindowThread(
        this,
        [this, text, caption] {
          ShowMessage(this, QString::fromStdString(exchange::ToUtf8(text)),
                      QString::fromStdString(exchange::ToUtf8(caption)));
        },
        false, closing_);
  };
  runtime_.SetTestSink(test_);
  runtime_.SetDownloadObserver(download_);

  DriverLink::Hooks& link_hooks = link_.hooks();
  link_hooks.show_download_page = [this] { ShowDownloadPage(); };
  link_hooks.login_answer_ready = [this] {
    if (login_) login_->AnswerReady();
  };
}

DriverWindow::~DriverWindow() {
  StopPolling();
  if (tray_ != nullptr) tray_->hide();
}

void DriverWindow::StopPolling() {
  if (closing_.exchange(true)) return;
  RunWhileServing([this] { runtime_.Stop(); });
  runtime_.SetTestSink(nullptr);
  runtime_.SetDownloadObserver(nullptr);
}

void DriverWindow::SetStations(const Stations& stations) {
  monitor_->SetStations(stations);
  test_->SetStations(stations);
  download_->SetStations(stations);
  port_label_->setText(QString::fromUtf8("基站: %1 个").arg(stations.size()));
}

void DriverWindow::StartHidden() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(DriverIcon(), this);
    tray_->setToolTip(QApplication::applicationName());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (reason == QSystemTrayIcon::Trigger) ShowFromTray();
            });
    tray_->show();
    return;
  }
  // No tray on this desktop: the window waits minimised and asks for the login when it is
  // restored.
  PlaceOnFirstShow();
  showMinimized();
}

void DriverWindow::PlaceOnFirstShow() {
  if (placed_) return;
  placed_ = true;
  if (testAttribute(Qt::WA_Moved)) return;
  // A window without a position of its own is placed by the desktop only once it is mapped,
  // after the login dialog was put over where the window was then (the screen's top left).
  const QRect free = screen()->availableGeometry();
  move(free.center() - QPoint(width() / 2, height() / 2));
}

void DriverWindow::PlaceLogin() {
  login_->adjustSize();
  login_->move(frameGeometry().center() - QPoint(login_->width() / 2, login_->height() / 2));
  login_placed_at_ = login_->pos();
}

void DriverWindow::ShowFromTray() {
  if (tray_ != nullptr) tray_->hide();
  PlaceOnFirstShow();
  showNormal();
  raise();
  activateWindow();
  AskLogin();
}

void DriverWindow::HideToTray() {
  SetLoggedIn(false);
  if (tray_ != nullptr) {
    hiding_ = true;
    hide();
    hiding_ = false;
    tray_->show();
  } else if (!isMinimized()) {
    hiding_ = true;
    showMinimized();
    hiding_ = false;
  }
}

void DriverWindow::ShowDownloadPage() {
  ShowPage(kDownloadPage);
  if (!isVisible() || isMinimized())
    ShowFromTray();
  else if (!logged_in_)
    AskLogin();
}

void DriverWindow::ShowPage(Page page) {
  pages_->setCurrentIndex(page);
  tabs_->button(page)->setChecked(true);
  OnPageShown(page);
}

void DriverWindow::OnPageShown(int page) {
  if (page == kTestPage) test_->FirstShow();
  if (page == kDownloadPage) download_->FirstShow();
}

void DriverWindow::AskLogin() {
  if (logged_in_ || login_) return;
  const std::string folder = site_folder_;
  DriverLink& link = link_;
  login_ = new LoginDialog(
      [folder, &link](const std::string& operator_code, const std::string& password) {
        if (!WriteLoginRequest(folder, operator_code, password)) return false;
        const int64_t gateway = link.gateway().load();
        return gateway != 0 && exchange::PostLinkMessage(
                                   folder, gateway, {exchange::kWmLink, 0, exchange::kLinkLogin});
      },
      [folder] { return ReadLoginVerdict(folder); }, this);
  login_->setAttribute(Qt::WA_DeleteOnClose);
  PlaceLogin();
  connect(login_, &QDialog::finished, this, [this](int result) {
    if (result == QDialog::Accepted)
      SetLoggedIn(true);
    else
      HideToTray();
  });
  login_->open();
}

void DriverWindow::SetLoggedIn(bool logged_in) {
  logged_in_ = logged_in;
  // Every page waits for the login: the window shows behind the dialog but does nothing.
  pages_->setEnabled(logged_in);
  for (QAbstractButton* button : tabs_->buttons()) button->setEnabled(logged_in);
}

void DriverWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // The desktop may still move the window after the dialog was shown over it: the dialog
  // goes along until the operator moves it.
  if (login_ && login_->isVisible() && login_->pos() == login_placed_at_) PlaceLogin();
}

void DriverWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || hiding_) return;
  // The platform may report a state change of an earlier request after a later one: act on
  // the state the window has once the events at hand are handled.
  QTimer::singleShot(0, this, [this] {
    if (hiding_) return;
    if (isMinimized()) {
      if (tray_ != nullptr)
        HideToTray();
      else
        SetLoggedIn(false);
    } else if (isVisible() && !logged_in_ && tray_ == nullptr) {
      AskLogin();
    }
  });
}

}  // namespace driver
