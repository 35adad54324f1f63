/*
 * Builds one editor for both device kinds, choosing the third field by kind, and on "确 定" turns
 * the widgets back into GBK DeviceFields for the saver. The saver's DeviceResult decides the
 * outcome: on success any warning is shown as an information box and the dialog is accepted; on a
 * refusal the dialog stays open with the cursor on a blank required field. Fields reads only the
 * widgets this kind created, because port_ or factory_ stays null for the other kind.
 */
#include "gateway/console/device_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "exchange/gbk.h"
#include "exchange/qt_text.h"
#include "gateway/console/edit_dialog.h"

namespace gateway {
namespace {

using exchange::Gbk;
using exchange::Utf;

// Editable, so the operator may type a value outside the offered entries, such as an IP address
// instead of a COM port.
QComboBox* FreeList(const char* name, QStringList entries, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->setEditable(true);
  list->addItems(entries);
  return list;
}

}  // namespace

DeviceDialog::DeviceDialog(DeviceKind kind, const QString& caption, const DeviceFields& fields,
                           bool change, Saver saver, OperatorMessages& messages, QWidget* parent)
    : QDialog(parent), kind_(kind), saver_(std::move(saver)), messages_(messages) {
  const bool station = kind == DeviceKind::kBaseStation;
  QLabel* heading = DialogHeading(this, caption);

  code_ = new QLineEdit(Utf(fields.code), this);
  code_->setObjectName("code");
  QStringList channels;
  for (int channel = 0; channel <= 9; ++channel) channels << QString::number(channel);
  channel_ = FreeList("channel", channels, this);
  channel_->setCurrentText(Utf(fields.channel));
  auto* form = new QFormLayout;
  form->addRow(QString::fromUtf8(station ? "基站编码：" : "手持机编码："), code_);
  form->addRow(QString::fromUtf8(station ? "基站信道号：" : "手持机信道号："), channel_);
  if (station) {
    QStringList ports;
    for (int port = 1; port <= 9; ++port) ports << QString("COM%1").arg(port);
    port_ = FreeList("port", ports, this);
    port_->setCurrentText(Utf(fields.port));
    form->addRow(QString::fromUtf8("基站端口号或IP地址："), port_);
    form->addRow(QString(), new QLabel(QString::fromUtf8("(备注：网口基站手动输入IP地址)"), this));
  } else {
    factory_ = new QLineEdit(Utf(fields.factory_no), this);
    factory_->setObjectName("factoryNo");
    form->addRow(QString::fromUtf8("手持机出厂号："), factory_);
  }

  QDialogButtonBox* buttons = ConfirmButtons(this, [this] { Confirm(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // port_ exists only when station is true, so only a changed base station starts at the port; a
  // new base station and any handheld start at the code.
  if (change && station)
    port_->setFocus();
  else
    code_->setFocus();
}

DeviceFields DeviceDialog::Fields() const {
  DeviceFields fields;
  fields.code = Gbk(code_->text());
  fields.channel = Gbk(channel_->currentText());
  if (port_) fields.port = Gbk(port_->currentText());
  if (factory_) fields.factory_no = Gbk(factory_->text());
  return fields;
}

void DeviceDialog::Confirm() {
  DeviceResult result = saver_(Fields());
  if (result.ok) {
    if (!result.warning.empty()) messages_.ShowMsg(result.warning, "I");
    accept();
    return;
  }
  messages_.ShowMsg(result.message, "S");
  // A base station checks the channel, then the port, and never the code; a handheld checks the
  // code, then the channel. The cursor moves only when one of these is blank.
  auto blank = [](const QString& text) { return text.trimmed().isEmpty(); };
  if (kind_ == DeviceKind::kBaseStation) {
    if (blank(channel_->currentText()))
      channel_->setFocus();
    else if (blank(port_->currentText()))
      port_->setFocus();
  } else {
    if (blank(code_->text()))
      code_->setFocus();
    else if (blank(channel_->currentText()))
      channel_->setFocus();
  }
}

}  // namespace gateway
