/*
 * Shows operator messages and yes/no questions as Qt message boxes with Chinese button texts, from
 * any thread. A call from another thread runs the box on the application's thread and blocks until
 * the box is closed.
 */
#include "gateway/console/qt_messages.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include "exchange/gbk.h"
#include "exchange/qt_chinese.h"

namespace gateway {
namespace {

// Runs `show` on the application's thread and waits for it.
template <typename Show>
auto OnWindowThread(Show show) {
  QCoreApplication* app = QCoreApplication::instance();
  // With no application, or when already on its thread, the box is shown directly. Otherwise the
  // blocking queued call waits, so result and the captured locals stay valid.
  if (app == nullptr || QThread::currentThread() == app->thread()) return show();
  decltype(show()) result{};
  QMetaObject::invokeMethod(
      app, [&] { result = show(); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace

void QtMessages::ShowMsg(const std::string& text, const std::string& kind) {
  // Any kind other than 'I' or 'S' shows nothing.
  if (kind != "I" && kind != "S") return;
  QMessageBox::Icon icon = kind == "I" ? QMessageBox::Information : QMessageBox::Critical;
  QString body = QString::fromStdString(exchange::ToUtf8(text));
  OnWindowThread([&] {
    QMessageBox box(icon, QString::fromUtf8("系统提示："), body, QMessageBox::Ok, parent_);
    exchange::ChineseButtons(box);
    return box.exec();
  });
}

bool QtMessages::AskYesNo(const std::string& text, int kind) {
  // Kind 2 asks Yes/No and kind 3 adds Cancel; any other kind returns false without asking, and
  // both No and Cancel give false.
  if (kind != 2 && kind != 3) return false;
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (kind == 3) buttons |= QMessageBox::Cancel;
  QString body = QString::fromStdString(exchange::ToUtf8(text));
  return OnWindowThread([&] {
           QMessageBox box(QMessageBox::Question, QString::fromUtf8("请问："), body, buttons,
                           parent_);
           exchange::ChineseButtons(box);
           return box.exec();
         }) == QMessageBox::Yes;
}

}  // namespace gateway
