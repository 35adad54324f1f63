// The operator's message boxes in the console: "系统提示：" boxes with OK and "请问："
// questions, modal over the main window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "gateway/core/operator_messages.h"

namespace gateway {

class QtMessages : public OperatorMessages {
 public:
  // `parent` (may be null) is the window the boxes are modal over.
  explicit QtMessages(QWidget* parent = nullptr) : parent_(parent) {}

  // Both may be called from any thread; the box is shown on the window's thread and the
  // caller waits for the answer.
  void ShowMsg(const std::string& text, const std::string& kind) override;
  bool AskYesNo(const std::string& text, int kind) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace gateway
