// The operator login: the request line in DL.TXT, the gateway's verdict through WM_LINK 10,
// a refusal told apart from a gateway that does not answer, "退出" hiding the window, and the
// dialog over the window.
#include <QLibraryInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "exchange/file_names.h"
#include "exchange/qt_chinese.h"
#include "exchange/text_lines.h"
#include "gui/driver/window_fixture.h"

namespace driver {
namespace {

class LoginDialogTest : public WindowFixture {
 protected:
  LoginDialog* OpenDialog() {
    window_->ShowFromTray();
    EXPECT_TRUE(window_->isVisible());  // the window shows behind the dialog
    return window_->login_dialog();
  }
  void Enter(LoginDialog* dialog, const char* operator_code, const char* password) {
    // Enter in the operator field moves on; Enter in the password field presses "确定".
    QTest::keyClicks(dialog->operator_field(), operator_code);
    QTest::keyClick(dialog->operator_field(), Qt::Key_Return);
    QTest::keyClicks(dialog->password_field(), password);
    QTest::keyClick(dialog->password_field(), Qt::Key_Return);
  }
};

TEST_F(LoginDialogTest, AnAcceptedOperatorOpensThePages) {
  Start({{"COM1", {1}}});
  LoginDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(window_->monitor_page()->isEnabled());
  // Digits only, at most four; the password is masked and at most eight.
  QTest::keyClicks(dialog->operator_field(), "1a2345");
  EXPECT_EQ(dialog->operator_field()->text(), "1234");
  dialog->operator_field()->clear();
  EXPECT_EQ(dialog->password_field()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->password_field()->maxLength(), 8);

  // An answer file of an earlier check is removed before the new check is asked for.
  const std::string stale_answer = exchange::JoinPath(txt_, exchange::kLoginAnswerFile);
  ASSERT_TRUE(exchange::WriteLines(stale_answer, {"1"}));
  Enter(dialog, "12", "345");
  ASSERT_TRUE(Until([&] { return window_->logged_in(); })) << TakeMessage(100).toStdString();
  EXPECT_FALSE(std::filesystem::exists(stale_answer));
  EXPECT_EQ(window_->login_dialog(), nullptr);
  EXPECT_TRUE(window_->monitor_page()->isEnabled());
  std::lock_guard lock(mutex_);
  EXPECT_EQ(login_lines_, std::vector<std::string>{"12   345"});
}

TEST_F(LoginDialogTest, ARefusalAndASilentGatewayAreToldApart) {
  Start({{"COM1", {1}}});
  LoginDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);

  login_answer_ = LoginAnswer::kRefuse;
  Enter(dialog, "12", "999");
  QString buttons;
  EXPECT_EQ(TakeMessage(3000, &buttons), QString::fromUtf8("密码错误!"));
  EXPECT_EQ(buttons.toStdString(), "确定");
  EXPECT_FALSE(window_->logged_in());
  ASSERT_NE(window_->login_dialog(), nullptr);
  EXPECT_TRUE(dialog->ok_button()->isEnabled());

  login_answer_ = LoginAnswer::kSilent;
  dialog->set_wait_ms(300);
  QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
  EXPECT_FALSE(dialog->ok_button()->isEnabled());  // while the check runs
  EXPECT_FALSE(dialog->progress()->text().isEmpty());
  EXPECT_EQ(TakeMessage(), QString::fromUtf8("网关无应答"));
  EXPECT_FALSE(window_->logged_in());
  ASSERT_NE(window_->login_dialog(), nullptr);
  EXPECT_TRUE(dialog->ok_button()->isEnabled());

  // A verdict that comes after the wait changes nothing.
  login_answer_ = LoginAnswer::kAccept;
  window_->login_dialog()->AnswerReady();
  EXPECT_FALSE(window_->logged_in());

  // "退出" hides the driver again although nobody logged in.
  QTest::mouseClick(dialog->exit_button(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return window_->login_dialog() == nullptr; }));
  EXPECT_TRUE(!window_->isVisible() || window_->isMinimized());
  EXPECT_FALSE(window_->monitor_page()->isEnabled());
}

TEST_F(LoginDialogTest, EitherButtonOfTheTopPanelHidesTheWindowAndLogsOut) {
  Start({{"COM1", {1}}});
  ASSERT_EQ(window_->hide_buttons().size(), 2u);
  for (QAbstractButton* button : window_->hide_buttons()) {
    LoginDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    Enter(dialog, "12", "345");
    ASSERT_TRUE(Until([&] { return window_->logged_in(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return !window_->isVisible() || window_->isMinimized(); }));
    EXPECT_FALSE(window_->logged_in());
    EXPECT_FALSE(window_->monitor_page()->isEnabled());
  }
}

TEST_F(LoginDialogTest, WithoutATrayTheWindowWaitsMinimisedAndAsksWhenRestored) {
  Start({{"COM1", {1}}});
  ASSERT_EQ(window_->tray(), nullptr);  // the offscreen platform has no tray
  EXPECT_TRUE(window_->isMinimized());
  EXPECT_EQ(window_->login_dialog(), nullptr);
  window_->showNormal();
  ASSERT_TRUE(Until([&] { return window_->login_dialog() != nullptr; }));
  // "退出" minimises it again.
  QTest::mouseClick(window_->login_dialog()->exit_button(), Qt::LeftButton);
  EXPECT_TRUE(Until([&] { return window_->isMinimized() && !window_->login_dialog(); }));
}

// The first time the window opens it goes to the middle of its screen with the dialog over
// it. A desktop that still places the window elsewhere when it maps it takes the dialog
// along, until the operator moves the dialog.
TEST_F(LoginDialogTest, TheDialogOpensOverTheWindow) {
  Start({{"COM1", {1}}});
  LoginDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(Until([&] { return dialog->isVisible(); }));
  auto apart = [](const QRect& a, const QRect& b) {
    return (a.center() - b.center()).manhattanLength();
  };
  EXPECT_LE(apart(window_->frameGeometry(), window_->screen()->availableGeometry()), 4)
      << window_->frameGeometry().x() << "," << window_->frameGeometry().y();
  EXPECT_LE(apart(dialog->frameGeometry(), window_->frameGeometry()), 4);

  window_->move(window_->pos() + QPoint(-15, 120));
  EXPECT_TRUE(Until([&] { return apart(dialog->frameGeometry(), window_->frameGeometry()) <= 4; }))
      << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y();

  dialog->move(dialog->pos() + QPoint(40, 30));
  Until([] { return false; }, 200);  // a desktop's frame settles
  const QPoint put = dialog->pos();
  window_->move(window_->pos() + QPoint(10, -100));
  Until([] { return false; }, 200);
  EXPECT_EQ(dialog->pos(), put);
}

// With Qt's Chinese translation installed, as both programs install it, the pop-up menu of
// the dialog's fields reads Chinese too.
TEST_F(LoginDialogTest, TheFieldsMenuReadsChinese) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!std::filesystem::exists((folder + "/qtbase_zh_CN.qm").toStdString()))
    GTEST_SKIP() << "Qt's Chinese translation (qt6-translations-l10n) is not installed in "
                 << folder.toStdString();
  ASSERT_TRUE(exchange::InstallQtChinese(*QCoreApplication::instance()));
  Start({{"COM1", {1}}});
  LoginDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  std::unique_ptr<QMenu> menu(dialog->operator_field()->createStandardContextMenu());
  int entries = 0;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    ++entries;
    // The caption less its key ("(&U)") and its shortcut ("\tCtrl+Z").
    const QString caption =
        action->text().section('\t', 0, 0).remove(QRegularExpression("\\(&.\\)"));
    EXPECT_FALSE(caption.contains(QRegularExpression("[A-Za-z]"))) << caption.toStdString();
  }
  EXPECT_GE(entries, 5);
}

}  // namespace
}  // namespace driver
