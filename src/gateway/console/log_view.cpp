/*
 * Shows the gateway's GBK log lines as UTF-8 in a read-only, unwrapped pane capped at kMaxLines,
 * marks it non-empty on the first line and appends only on the widget's thread.
 */
#include "gateway/console/log_view.h"

#include <QThread>

#include "exchange/gbk.h"

namespace gateway {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("logView");
  setReadOnly(true);
  setMaximumBlockCount(kMaxLines);
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LogView::AddLine(const std::string& line) {
  empty_ = false;
  QString text = QString::fromStdString(exchange::ToUtf8(line));
  if (QThread::currentThread() == thread()) {
    appendPlainText(text);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, text] { appendPlainText(text); }, Qt::QueuedConnection);
}

}  // namespace gateway
