// The editor of a base station or a handheld, one dialog for both kinds: the heading
// "【caption】", the code, the channel (0 to 9 offered, free text allowed) and the port
// (COM1 to COM9 offered, or an IP address) or the factory number; "确 定" saves through the
// given saver and closes, "取 消" and Esc close without saving.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <functional>

#include "gateway/core/operator_messages.h"
#include "gateway/mapping/device_registry.h"

namespace gateway {

class DeviceDialog : public QDialog {
 public:
  using Saver = std::function<DeviceResult(const DeviceFields&)>;

  // `caption` like "基站-->新增"; `fields` fill the dialog; `change` puts the cursor in the
  // port field of a base station (in the code field otherwise).
  DeviceDialog(DeviceKind kind, const QString& caption, const DeviceFields& fields, bool change,
               Saver saver, OperatorMessages& messages, QWidget* parent = nullptr);

  DeviceFields Fields() const;
  QLineEdit* code() const { return code_; }
  QComboBox* channel() const { return channel_; }
  QComboBox* port() const { return port_; }           // base station only
  QLineEdit* factory_no() const { return factory_; }  // handheld only

 private:
  // "确 定": saves; a refusal is shown and the dialog stays open, the cursor in the first
  // required field that is blank.
  void Confirm();

  DeviceKind kind_;
  Saver saver_;
  OperatorMessages& messages_;
  QLineEdit* code_;
  QComboBox* channel_;
  QComboBox* port_ = nullptr;
  QLineEdit* factory_ = nullptr;
};

}  // namespace gateway
