/*
 * Builds two device tabs, each a ViewGrid with add, change and delete buttons, and routes every
 * button to a handler that takes the DeviceKind; Side maps that kind to its Tab. Adding and
 * changing go through a DeviceDialog whose saver calls SaveDevice on the gateway's database. An
 * accepted dialog, a delete or a tab switch triggers Reopen, which reads the kind's view afresh
 * into its grid.
 */
#include "gateway/console/device_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "exchange/gbk.h"
#include "gateway/console/device_dialog.h"
#include "gateway/gateway_service.h"
#include "gateway/mapping/driver_files.h"

namespace gateway {
namespace {

using exchange::G;

bool IsStation(DeviceKind kind) {
  return kind == DeviceKind::kBaseStation;
}

QPushButton* Button(const char* caption, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

DevicePage::DevicePage(GatewayService& gateway, OperatorMessages& messages, QWidget* parent)
    : QWidget(parent), gateway_(gateway), messages_(messages) {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("deviceTabs");
  tabs_->addTab(BuildTab(DeviceKind::kBaseStation, stations_), QString::fromUtf8("基站设置"));
  tabs_->addTab(BuildTab(DeviceKind::kHandheld, handhelds_), QString::fromUtf8("手持机设置"));
  // Index 0 is the base-station tab, as added above; any other index is taken as the handheld tab.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    Reopen(index == 0 ? DeviceKind::kBaseStation : DeviceKind::kHandheld);
  });
  files_ = Button("生成基站   手持机文件", "deviceFilesButton", this);
  connect(files_, &QPushButton::clicked, this, [this] { FilesClicked(); });
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(files_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(bottom);
}

QWidget* DevicePage::BuildTab(DeviceKind kind, Tab& tab) {
  auto* page = new QWidget(this);
  const QString side = IsStation(kind) ? "Station" : "Handheld";
  tab.grid = new ViewGrid(page);
  tab.add = Button("新 增", "add" + side, page);
  tab.change = Button("修 改", "change" + side, page);
  tab.remove = Button("删 除", "delete" + side, page);
  connect(tab.add, &QPushButton::clicked, this, [this, kind] { AddClicked(kind); });
  connect(tab.change, &QPushButton::clicked, this, [this, kind] { ChangeClicked(kind); });
  connect(tab.remove, &QPushButton::clicked, this, [this, kind] { DeleteClicked(kind); });
  // A double click or Enter on a row changes it.
  connect(tab.grid->table(), &QAbstractItemView::activated, this,
          [this, kind] { ChangeClicked(kind); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(tab.add);
  buttons->addWidget(tab.change);
  buttons->addWidget(tab.remove);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(tab.grid, 1);
  layout->addLayout(buttons);
  return page;
}

void DevicePage::Open() {
  // When base stations are already current, setting the index emits no signal, so Reopen is called
  // directly.
  if (tabs_->currentIndex() != 0)
    tabs_->setCurrentIndex(0);  // reopens through currentChanged
  else
    Reopen(DeviceKind::kBaseStation);
}

void DevicePage::Reopen(DeviceKind kind) {
  try {
    Side(kind).grid->SetRows(IsStation(kind) ? OpenHandJZ(gateway_.db(), gateway_.config())
                                             : OpenHand(gateway_.db(), gateway_.config()));
  } catch (const std::exception& failure) {
    // The old rows are replaced by an empty set, so a failed read never leaves stale rows beside
    // the error box.
    Side(kind).grid->SetRows(ViewRows{});
    messages_.ShowMsg(failure.what(), "S");
  }
}

void DevicePage::AddClicked(DeviceKind kind) {
  DeviceDialog dialog(
      kind, QString::fromUtf8(IsStation(kind) ? "基站-->新增" : "手持机-->新增"), DeviceFields{},
      false,
      [this, kind](const DeviceFields& fields) {
        // An empty id goes to SaveDevice here, while the change dialog passes the selected row's
        // id.
        return SaveDevice(gateway_.db(), kind, "", fields);
      },
      messages_, this);
  if (dialog.exec() == QDialog::Accepted) Reopen(kind);
}

void DevicePage::ChangeClicked(DeviceKind kind) {
  const ViewGrid* grid = Side(kind).grid;
  const int row = grid->CurrentRow();
  // A negative row means nothing is selected, so the operator is told and no dialog opens.
  if (row < 0) {
    messages_.ShowMsg(G(IsStation(kind) ? kNoStationToEdit : kNoHandheldToEdit), "S");
    return;
  }
  const ViewRows& rows = grid->rows();
  const std::string id = rows.Value(row, "id");
  // The dialog is filled from the row's columns, read by name: hand_code, hand_orvexno, hand_port
  // and hand_no.
  DeviceFields fields{rows.Value(row, "hand_code"), rows.Value(row, "hand_orvexno"),
                      rows.Value(row, "hand_port"), rows.Value(row, "hand_no")};
  DeviceDialog dialog(
      kind, QString::fromUtf8(IsStation(kind) ? "基站-->修改" : "手持机-->修改"), fields, true,
      [this, kind, id](const DeviceFields& fields) {
        return SaveDevice(gateway_.db(), kind, id, fields);
      },
      messages_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  Reopen(kind);
  // The rows are read again and may be ordered differently, so the edited record is found again by
  // its id, not by its old row number.
  Side(kind).grid->SelectRow("id", id);
}

void DevicePage::DeleteClicked(DeviceKind kind) {
  const ViewGrid* grid = Side(kind).grid;
  const int row = grid->CurrentRow();
  if (row < 0) {
    messages_.ShowMsg(G(IsStation(kind) ? kNoStationToDelete : kNoHandheldToDelete), "S");
    return;
  }
  // If the operator does not confirm, the record is left as it is and the grid is not reread.
  if (!messages_.AskYesNo(G(IsStation(kind) ? kAskDeleteStation : kAskDeleteHandheld), 2)) return;
  DeviceResult result = DeleteDevice(gateway_.db(), grid->rows().Value(row, "id"));
  if (!result.ok) messages_.ShowMsg(result.message, "S");
  // The grid is reread even after a failed delete, so it shows the database as it is now.
  Reopen(kind);
}

void DevicePage::FilesClicked() {
  DriverFilesResult result = WriteSiteDeviceFiles(
      gateway_.db(), gateway_.config(), gateway_.identity().site_folder, gateway_.log(),
      AskStationlessDeviceFiles(gateway_.db(), gateway_.config(), messages_));
  // A failure is shown as an error box; a success is reported only when device files were actually
  // written.
  if (!result.ok)
    messages_.ShowMsg(result.error, "S");
  else if (result.device_files_written)
    messages_.ShowMsg(G(kDeviceFilesWritten), "I");
}

}  // namespace gateway
