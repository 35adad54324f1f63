/*
 * Runs the operator login without blocking the window. PressOk hands operator and password to
 * post_request_ and starts a single-shot timer of wait_ms_. AnswerReady counts only while that
 * timer runs, and it reads the verdict through read_verdict_. A timeout or a failed post shows
 * "网关无应答" instead. Finish resets the wait in every case. The leaving_ flag must be set before
 * done() so that closeEvent lets the dialog close.
 */
#include "driver/console/login_dialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "driver/admin/login_request.h"
#include "driver/console/message_box.h"

namespace driver {

// CustomizeWindowHint with only WindowTitleHint gives a title bar without the default window
// buttons.
LoginDialog::LoginDialog(
    std::function<bool(const std::string& operator_code, const std::string& password)> post_request,
    std::function<bool()> read_verdict, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      post_request_(std::move(post_request)),
      read_verdict_(std::move(read_verdict)),
      wait_ms_(kLoginWaitMs) {
  setObjectName("Tlogin");
  setWindowTitle(QString::fromUtf8("请登录："));
  setModal(true);
  operator_ = new QLineEdit(this);
  operator_->setObjectName("com_gh");
  operator_->setMaxLength(4);
  // Up to four digits are accepted, and an empty field is accepted too.
  operator_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), this));
  password_ = new QLineEdit(this);
  password_->setObjectName("pass");
  password_->setMaxLength(8);
  password_->setEchoMode(QLineEdit::Password);
  ok_ = new QPushButton(QString::fromUtf8("确定"), this);
  ok_->setObjectName("Bit_ok");
  // Auto-default is off so that Return in a field does not press a button directly; the
  // returnPressed connections below move from operator to password and then click "确定".
  ok_->setAutoDefault(false);
  exit_ = new QPushButton(QString::fromUtf8("退出"), this);
  exit_->setObjectName("Bit_exit");
  exit_->setAutoDefault(false);
  progress_ = new QLabel(this);

  connect(operator_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
  connect(password_, &QLineEdit::returnPressed, this, [this] { ok_->click(); });
  connect(ok_, &QPushButton::clicked, this, [this] { PressOk(); });
  connect(exit_, &QPushButton::clicked, this, [this] {
    timer_.stop();
    // Set before done() so that closeEvent does not ignore the close.
    leaving_ = true;
    done(QDialog::Rejected);
  });
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    Finish();
    ShowMessage(this, QString::fromUtf8("网关无应答"), QString::fromUtf8("提示"));
  });

  auto* form = new QFormLayout;
  form->addRow(QString::fromUtf8("操作员："), operator_);
  form->addRow(QString::fromUtf8("密码："), password_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(exit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(progress_);
  layout->addLayout(buttons);
  setFixedWidth(280);
}

void LoginDialog::PressOk() {
  // A running timer means a request is already waiting, so a second press cannot send another one.
  if (timer_.isActive()) return;
  ok_->setEnabled(false);
  if (!post_request_(operator_->text().toStdString(), password_->text().toStdString())) {
    // When the post fails there is nothing to wait for, so the message comes at once and the timer
    // never starts.
    Finish();
    ShowMessage(this, QString::fromUtf8("网关无应答"), QString::fromUtf8("提示"));
    return;
  }
  progress_->setText(QString::fromUtf8("正在核对操作员…"));
  timer_.start(wait_ms_);
}

void LoginDialog::AnswerReady() {
  if (!timer_.isActive()) return;  // no check under way: a late or stray verdict
  const bool accepted = read_verdict_();
  // Finish stops the timer, so a timeout cannot fire after the verdict has been handled.
  Finish();
  if (accepted) {
    leaving_ = true;
    done(QDialog::Accepted);
    return;
  }
  ShowMessage(this, QString::fromUtf8("密码错误!"), QString::fromUtf8("提示"));
}

void LoginDialog::Finish() {
  timer_.stop();
  progress_->clear();
  ok_->setEnabled(true);
}

void LoginDialog::closeEvent(QCloseEvent* event) {
  // Without leaving_, every close request that is not from "确定" or "退出" is swallowed.
  if (!leaving_) event->ignore();
}

}  // namespace driver
