// Closes the message boxes a test makes the console show, answering with a chosen button,
// and keeps what each box said.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <vector>

namespace console_test {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

class MessageBoxCatcher {
 public:
  explicit MessageBoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok)
      : answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Catch(); });
    timer_.start(20);
  }

  std::vector<SeenBox> boxes;

 private:
  void Catch() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
      QAbstractButton* button = box->button(answer_);
      if (button == nullptr) button = box->buttons().first();
      button->click();
    }
  }

  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

}  // namespace console_test
