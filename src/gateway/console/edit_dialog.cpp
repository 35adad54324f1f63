/*
 * Supplies the heading and button helpers that the console dialogs use, and the EditDialog base
 * that stacks heading, body and buttons. A subclass fills body() and implements Save. Confirm
 * keeps the dialog open on a failed save and stores the result before accepting.
 */
#include "gateway/console/edit_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace gateway {

QLabel* DialogHeading(QDialog* dialog, const QString& caption) {
  dialog->setWindowTitle(caption);
  dialog->setModal(true);
  auto* heading = new QLabel(QString::fromUtf8("【") + caption + QString::fromUtf8("】"), dialog);
  heading->setAlignment(Qt::AlignCenter);
  QFont font = heading->font();
  font.setPointSize(font.pointSize() + 3);
  font.setBold(true);
  heading->setFont(font);
  return heading;
}

QDialogButtonBox* ConfirmButtons(QDialog* dialog, std::function<void()> confirm) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = buttons->addButton(QString::fromUtf8("确 定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("okButton");
  // As the default button, it is pressed by Enter in a field.
  ok->setDefault(true);
  QPushButton* cancel =
      buttons->addButton(QString::fromUtf8("取 消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancelButton");
  // accepted runs confirm instead of accept, so the dialog closes only when confirm itself calls
  // accept.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, std::move(confirm));
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

EditDialog::EditDialog(const QString& caption, OperatorMessages& messages, QWidget* parent)
    : QDialog(parent), messages_(messages) {
  QLabel* heading = DialogHeading(this, caption);
  body_ = new QVBoxLayout;
  QDialogButtonBox* buttons = ConfirmButtons(this, [this] { Confirm(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(body_);
  layout->addWidget(buttons);
}

void EditDialog::Confirm() {
  EditResult result = Save();
  if (!result.ok) {
    messages_.ShowMsg(result.message, "S");
    return;
  }
  // Stored before accept, so a caller that reads result() after exec sees this save.
  result_ = std::move(result);
  accept();
}

}  // namespace gateway
