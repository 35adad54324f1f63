#include "driver/console/message_box.h"

#include <QMessageBox>

namespace driver {

void ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  auto* box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace driver
