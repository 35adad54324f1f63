/*
 * Shows the handhelds of one chosen station port in a model that two views share, and swaps in a
 * frame monitor through a three-state button. SetStations rebuilds the port menu and calls
 * ChoosePort. ChoosePort lays out one blank "关机" row per handheld, and ShowRows overlays the last
 * state that Refresh stored. The button cycles list, monitor and paused. Through PausePolling it
 * tells set_paused_ to pause or resume a station, and paused_port_ remembers which station that
 * was, so a resume reaches it even after the shown port changes.
 */
#include "driver/console/monitor_page.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "exchange/qt_text.h"

namespace driver {
namespace {

using exchange::Utf;

// The row pictures: a handheld switched off (grey) or on (green), drawn at `size`.
QIcon HandheldIcon(bool on) {
  QIcon icon;
  // Adding both a 16 and a 32 pixel picture lets the large-icon view (32×32) and the small views
  // (16×16) each get a sharp one.
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are drawn on a 16-unit grid and scaled: at size 32, s is 2, so the body rectangle
    // becomes 16 by 28 pixels at (8, 2).
    const qreal s = size / 16.0;
    painter.setPen(QPen(QColor(0x44, 0x44, 0x44), s));
    painter.setBrush(on ? QColor(0x3c, 0xb0, 0x4a) : QColor(0xb0, 0xb0, 0xb0));
    painter.drawRoundedRect(QRectF(4 * s, 1 * s, 8 * s, 14 * s), 1.5 * s, 1.5 * s);
    painter.setBrush(on ? QColor(0xe8, 0xff, 0xe8) : QColor(0xee, 0xee, 0xee));
    painter.drawRect(QRectF(5.5 * s, 3 * s, 5 * s, 4 * s));
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

MonitorPage::MonitorPage(std::function<void(bool)> set_monitor, SetPaused set_paused,
                         QWidget* parent)
    : QWidget(parent), set_monitor_(std::move(set_monitor)), set_paused_(std::move(set_paused)) {
  // One model feeds both details_ (all three columns) and icons_, which shows only the first
  // column with its icon.
  model_ = new QStandardItemModel(0, 3, this);
  model_->setHorizontalHeaderLabels(
      {QString::fromUtf8("点菜机号"), QString::fromUtf8("服务员"), QString::fromUtf8("状态")});
  details_ = new QTreeView(this);
  details_->setModel(model_);
  details_->setRootIsDecorated(false);
  details_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  details_->setColumnWidth(0, 100);
  details_->setColumnWidth(1, 242);
  details_->setColumnWidth(2, 50);
  details_->header()->setStretchLastSection(false);
  icons_ = new QListView(this);
  icons_->setModel(model_);
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  monitor_ = new QPlainTextEdit(this);
  monitor_->setReadOnly(true);
  monitor_->setFont(QFont("monospace", 9));
  stack_ = new QStackedWidget(this);
  stack_->addWidget(details_);
  stack_->addWidget(icons_);
  stack_->addWidget(monitor_);

  list_state_button_ = new QPushButton(QString::fromUtf8("详细信息"), this);
  list_state_button_->setObjectName("sbListState");
  connect(list_state_button_, &QPushButton::clicked, this, [this] { PressListState(); });

  menu_ = new QMenu(this);
  port_menu_ = menu_->addMenu(QString::fromUtf8("查看串口(&C)"));
  menu_->addSeparator();
  auto* views = new QActionGroup(this);
  // The captions are in view-index order 0 to 3, so the action at i calls SetView(i), and with
  // view_ at 3 "详细信息" starts checked.
  const char* captions[] = {"大图标(&G)", "小图标(&M)", "列表(&L)", "详细信息(&D)"};
  for (int i = 0; i < 4; ++i) {
    QAction* action = menu_->addAction(QString::fromUtf8(captions[i]));
    action->setCheckable(true);
    action->setChecked(i == view_);
    views->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { SetView(i); });
  }
  // Both views open the same menu where the right click landed.
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { ShowMenu(view, at); });
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(list_state_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stack_);
  layout->addLayout(buttons);
}

void MonitorPage::SetStations(const Stations& stations) {
  // The port watched stays chosen when it is still a station's (the device files changed).
  const std::string watched = port_ >= 0 ? stations_[port_].first : std::string();
  // Example: if COM2 was watched and the new list is COM1, COM2, then chosen becomes 1; if COM2 is
  // gone it stays 0, and with no stations it is -1.
  int chosen = stations.empty() ? -1 : 0;
  for (size_t i = 0; i < stations.size() && !watched.empty(); ++i)
    if (stations[i].first == watched) {
      chosen = static_cast<int>(i);
      break;
    }
  stations_ = stations;
  port_menu_->clear();
  // The action group makes the port entries exclusive, so one port at most is checked.
  auto* group = new QActionGroup(port_menu_);
  for (size_t i = 0; i < stations_.size(); ++i) {
    QAction* action = port_menu_->addAction(Utf(exchange::UpperAscii(stations_[i].first)));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { ChoosePort(static_cast<int>(i)); });
  }
  // This always runs, so the rows are rebuilt even when the same port stays chosen.
  ChoosePort(chosen);
}

std::string MonitorPage::watched_port() const {
  return port_ >= 0 ? stations_[port_].first : std::string();
}

void MonitorPage::ChoosePort(int index) {
  // port_ changes first so that watched_port() below already names the new station.
  port_ = index;
  // The pause belongs to the station shown: it goes along to the one chosen now.
  if (state_ == ListState::kPaused && watched_port() != paused_port_) {
    // Example: paused on COM1, choosing COM2 calls set_paused_(COM1, false) and then
    // set_paused_(COM2, true).
    PausePolling(false);
    PausePolling(true);
  }
  const QList<QAction*> actions = port_menu_->actions();
  // An index of -1 unchecks every port entry.
  for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == index);
  // Rows start as off with no waiter; ShowRows then fills in whatever last_ knows.
  model_->removeRows(0, model_->rowCount());
  if (index >= 0)
    for (const std::string& number : stations_[index].second) {
      QList<QStandardItem*> row{new QStandardItem(HandheldIcon(false), Utf(number)),
                                new QStandardItem(), new QStandardItem(QString::fromUtf8("关机"))};
      row[2]->setTextAlignment(Qt::AlignCenter);
      model_->appendRow(row);
    }
  ShowRows();
}

void MonitorPage::Refresh(const std::vector<HandheldView>& handhelds) {
  last_ = handhelds;
  ShowRows();
}

void MonitorPage::ShowRows() {
  if (port_ < 0) return;
  const std::string& port = stations_[port_].first;
  int row = 0;
  for (const HandheldView& handheld : last_) {
    // Rows are matched by order and not by number: the k-th entry of last_ on this port goes to
    // row k, and entries beyond the rows are dropped.
    if (handheld.port != port) continue;
    if (row >= model_->rowCount()) break;
    model_->item(row, 0)->setIcon(HandheldIcon(handheld.logged_in));
    model_->item(row, 1)->setText(Utf(handheld.name));
    model_->item(row, 2)->setText(QString::fromUtf8(handheld.logged_in ? "开机" : "关机"));
    ++row;
  }
}

void MonitorPage::AppendFrame(const std::string& line) {
  // A full monitor starts again empty rather than scrolling for ever.
  if (monitor_->blockCount() > kMonitorLines) monitor_->clear();
  monitor_->appendPlainText(Utf(line));
}

void MonitorPage::PausePolling(bool paused) {
  if (paused) {
    // When no station is shown, paused_port_ becomes empty and nothing is paused.
    paused_port_ = watched_port();
    if (!paused_port_.empty()) set_paused_(paused_port_, true);
  } else if (!paused_port_.empty()) {
    set_paused_(paused_port_, false);
    paused_port_.clear();
  }
}

void MonitorPage::PressListState() {
  switch (state_) {
    case ListState::kList:
      state_ = ListState::kMonitor;
      // Ends any pause that is still recorded before the monitor is switched on.
      PausePolling(false);
      set_monitor_(true);
      stack_->setCurrentWidget(monitor_);
      list_state_button_->setText(QString::fromUtf8("停止"));
      break;
    case ListState::kMonitor:
      state_ = ListState::kPaused;
      PausePolling(true);
      list_state_button_->setText(QString::fromUtf8("图标"));
      break;
    case ListState::kPaused:
      state_ = ListState::kList;
      set_monitor_(false);
      PausePolling(false);
      // SetView does nothing outside kList, so it is called only after state_ is back to kList, to
      // restore the chosen list view.
      SetView(view_);
      list_state_button_->setText(QString::fromUtf8("详细信息"));
      break;
  }
}

void MonitorPage::PollingResumed() {
  // Only the paused state goes back to the monitor; in kList or kMonitor the button stays as it
  // is.
  if (state_ != ListState::kPaused) return;
  state_ = ListState::kMonitor;
  PausePolling(false);
  list_state_button_->setText(QString::fromUtf8("停止"));
}

void MonitorPage::SetView(int view) {
  view_ = view;
  if (state_ != ListState::kList) return;  // the frame monitor stays until the button
  // The details view is the tree; views 0 to 2 all use icons_, with different settings.
  if (view == 3) {
    stack_->setCurrentWidget(details_);
    return;
  }
  // View 0: icon mode, 32 pixels, left to right. View 1: list mode, 16 pixels, left to right. View
  // 2: list mode, 16 pixels, top to bottom with wrapping, which gives columns.
  icons_->setViewMode(view == 0 ? QListView::IconMode : QListView::ListMode);
  icons_->setIconSize(view == 0 ? QSize(32, 32) : QSize(16, 16));
  icons_->setFlow(view == 2 ? QListView::TopToBottom : QListView::LeftToRight);
  icons_->setWrapping(true);
  stack_->setCurrentWidget(icons_);
}

void MonitorPage::ShowMenu(QWidget* view, const QPoint& at) {
  // The position is in the view's own coordinates and must be mapped to the screen for popup,
  // which does not block.
  menu_->popup(view->mapToGlobal(at));
}

}  // namespace driver
