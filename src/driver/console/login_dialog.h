// Tlogin, the operator login of the driver's window: operator and password go to the
// gateway in DL.TXT with WM_LINK 10, and the dialog waits for the verdict without holding
// up the window, telling a refusal apart from a gateway that does not answer.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

namespace driver {

class LoginDialog : public QDialog {
 public:
  // `post_request` writes DL.TXT with operator and password and posts WM_LINK 10 to the
  // gateway; false when that failed. `read_verdict` reads the verdict from DL.TXT.
  LoginDialog(std::function<bool(const std::string& operator_code, const std::string& password)>
                  post_request,
              std::function<bool()> read_verdict, QWidget* parent = nullptr);

  // "确定": sends the request and starts waiting.
  void PressOk();
  // WM_LINK 10 from the gateway: the verdict is in DL.TXT.
  void AnswerReady();
  // How long to wait for the verdict.
  void set_wait_ms(int ms) { wait_ms_ = ms; }
  bool waiting() const { return timer_.isActive(); }

  QLineEdit* operator_field() const { return operator_; }
  QLineEdit* password_field() const { return password_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* exit_button() const { return exit_; }
  QLabel* progress() const { return progress_; }

 protected:
  // Alt+F4 and Escape do not close the dialog: only "确定" and "退出" do.
  void closeEvent(QCloseEvent* event) override;
  void reject() override {}

 private:
  void Finish();

  std::function<bool(const std::string&, const std::string&)> post_request_;
  std::function<bool()> read_verdict_;
  int wait_ms_;
  QTimer timer_;
  bool leaving_ = false;

  QLineEdit* operator_;
  QLineEdit* password_;
  QPushButton* ok_;
  QPushButton* exit_;
  QLabel* progress_;
};

}  // namespace driver
