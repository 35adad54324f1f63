// The frame the mapping editor's dialogs share: the caption as window title and as heading
// "【caption】", a body for the fields, "确 定" and "取 消" (Esc closes like "取 消"). On
// "确 定" the dialog saves; a refusal is shown and the dialog stays open.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <functional>

#include "gateway/core/operator_messages.h"
#include "gateway/mapping/map_editor.h"

namespace gateway {

// Makes `dialog` a modal dialog captioned `caption` and returns its heading "【caption】".
QLabel* DialogHeading(QDialog* dialog, const QString& caption);
// The console dialogs' "确 定" (default; runs `confirm`) and "取 消" (rejects the dialog).
QDialogButtonBox* ConfirmButtons(QDialog* dialog, std::function<void()> confirm);

class EditDialog : public QDialog {
 public:
  EditDialog(const QString& caption, OperatorMessages& messages, QWidget* parent);

  // Saves what the dialog holds ("确 定").
  void Confirm();
  // What the last successful save did.
  const EditResult& result() const { return result_; }

 protected:
  // Where a dialog puts its fields.
  QVBoxLayout* body() const { return body_; }
  virtual EditResult Save() = 0;

 private:
  OperatorMessages& messages_;
  QVBoxLayout* body_;
  EditResult result_;
};

}  // namespace gateway
