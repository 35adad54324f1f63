/*
 * Builds an information box with one OK button that deletes itself when closed; open() shows it
 * window-modal and returns at once, unlike exec().
 */
#include "driver/console/message_box.h"

#include <QMessageBox>

#include "exchange/qt_chinese.h"

namespace driver {

void ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  auto* box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  exchange::ChineseButtons(*box);
  box->open();
}

}  // namespace driver
