// Closes the message boxes a test makes the console show, answering with a chosen button,
// and keeps what each box said.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <map>
#include <vector>

namespace console_test {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QString button_texts;  // in the order of the standard buttons' values, space-separated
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
      std::map<int, QString> texts;
      for (QAbstractButton* button : box->buttons())
        texts[box->standardButton(button)] = button->text();
      QStringList ordered;
      for (const auto& [value, text] : texts) ordered << text;
      boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                       ordered.join(' ')});
      QAbstractButton* button = box->button(answer_);
      if (button == nullptr) button = box->buttons().first();
      button->click();
    }
  }

  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

}  // namespace console_test
