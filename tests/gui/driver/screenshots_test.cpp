// Renders the driver's window for the README: each page at work and the login dialog,
// as PNG files in KELMAR_SCREENSHOT_DIR (default docs/screenshots of the sources). Run on
// demand: driver_window_test --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*'
#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QTest>
#include <filesystem>

#include "driver/radio/frame.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gui/driver/window_fixture.h"
#include "support/program_folder.h"

namespace driver {
namespace {

// Renders pages into PNG files; the fixed font keeps the pictures independent of the machine's
// default font.
class Screenshots : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    QApplication::setFont(QFont("WenQuanYi Micro Hei", 9));
    const QByteArray dir = qgetenv("KELMAR_SCREENSHOT_DIR");
    // An unset or empty variable gives the sources' docs/screenshots folder.
    out_ = dir.isEmpty() ? testing_support::SourceDir() + "/docs/screenshots" : dir.toStdString();
    std::filesystem::create_directories(out_);
  }
  void Save(const QPixmap& picture, const std::string& name) {
    // ASSERT in a helper returns only from Save, so a failed save is reported while the test
    // continues.
    ASSERT_TRUE(picture.save(QString::fromStdString(out_ + "/" + name), "PNG")) << name;
  }
  std::string out_;
};

TEST_F(Screenshots, DISABLED_RenderEachPageAndTheLogin) {
  // COM1 carries handhelds 1 to 5 and COM2 handheld 6.
  Start({{"COM1", {1, 2, 3, 4, 5}}, {"COM2", {6}}});
  {
    std::lock_guard lock(mutex_);
    // The gateway thread reads answer_, hence the lock; each reply echoes the request's first line
    // with a second line after it.
    answer_ = [](const exchange::Lines& request) {
      return exchange::Lines{request.front(), "1 " + exchange::G("王丽    ")};
    };
  }
  // Handhelds 2 and 4 each queue a login, giving the two operators on the monitor.
  for (uint8_t address : {2, 4})
    Station("COM1").With(address, [](handheldsim::SimHandheld& handheld) {
      handheld.Queue({kCodeLogin, {"00000000018001pass    "}, false});
    });

  // The login dialog over the window.
  window_->ShowFromTray();
  ASSERT_TRUE(Until([&] { return window_->login_dialog() != nullptr; }));
  LoginDialog* dialog = window_->login_dialog();
  QTest::keyClicks(dialog->operator_field(), "8001");
  QTest::keyClicks(dialog->password_field(), "pass");
  QApplication::processEvents();
  // grab renders only the window; the dialog is its own top-level widget and is painted over it by
  // hand.
  QPixmap login = window_->grab();
  {
    QPainter painter(&login);
    // An alpha of 60 out of 255 darkens the window behind the dialog.
    painter.fillRect(login.rect(), QColor(0, 0, 0, 60));
    // The dialog with a caption bar, as a desktop frames it.
    const QPixmap box = dialog->grab();
    const int caption = 26;
    // Centred with its caption, e.g. an 800x600 window and a 300x200 dialog give at = (250, 187).
    const QPoint at((login.width() - box.width()) / 2,
                    (login.height() - box.height() - caption) / 2);
    painter.fillRect(QRect(at, QSize(box.width(), caption)), QColor(0x3a, 0x6e, 0xa5));
    painter.setPen(Qt::white);
    painter.drawText(QRect(at + QPoint(8, 0), QSize(box.width() - 8, caption)),
                     Qt::AlignVCenter | Qt::AlignLeft, dialog->windowTitle());
    painter.drawPixmap(at + QPoint(0, caption), box);
  }
  Save(login, "driver-login.png");
  // OK is clicked only after the picture, so it shows the filled fields.
  QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return window_->logged_in(); }));

  // The monitor with two operators logged in.
  ASSERT_TRUE(Until([&] {
    return window_->monitor_page()->model()->item(3, 2)->text() == QString::fromUtf8("开机");
  }));
  Save(window_->grab(), "driver-monitor.png");
  window_->monitor_page()->PressListState();
  // Events are served for 1.5 s before the next picture.
  QTest::qWait(1500);
  Save(window_->grab(), "driver-frames.png");
  window_->monitor_page()->PressListState();
  window_->monitor_page()->PressListState();

  // A test running over four handhelds with some radio trouble.
  int seed = 0;
  for (uint8_t address : {1, 2, 3, 4})
    Station("COM1").With(address, [&](handheldsim::SimHandheld& handheld) {
      // seed grows by 6 per handheld, giving handhelds 1 to 4 the rates (0,0,0), (6,3,2), (12,6,4)
      // and (18,9,6).
      handheld.SetTestRates(seed, seed / 2, seed / 3);
      seed += 6;
    });
  window_->ShowPage(DriverWindow::kTestPage);
  TestPage* test = window_->test_page();
  for (int i = 0; i < 4; ++i) test->handhelds()->Toggle(i);
  test->PressStartStop();
  // Allows up to 30 s for row 5, column 1 to reach 12.
  ASSERT_TRUE(Until([&] { return test->grid()->item(5, 1)->text().toInt() >= 12; }, 30000));
  Save(window_->grab(), "driver-test.png");
  test->PressStartStop();

  // A download to three handhelds, one of them out of range.
  exchange::WriteLines(exchange::JoinPath(txt_, exchange::DataFileName("菜品类别")),
                       {exchange::G("01凉菜"), exchange::G("02热菜"), exchange::G("03汤")});
  Station("COM1").With(
      3, [](handheldsim::SimHandheld& handheld) { handheld.download().SetSilent(-1); });
  window_->ShowPage(DriverWindow::kDownloadPage);
  DownloadPage* download = window_->download_page();
  for (int i : {0, 1, 2}) download->handhelds()->Toggle(i);
  download->content_box(503)->setChecked(true);
  download->PressStartStop();
  ASSERT_TRUE(Until(
      [&] {
        return download->grid()->item(0, 1)->text().startsWith(QString::fromUtf8("正在下载"));
      },
      40000));
  Save(window_->grab(), "driver-download.png");
  download->PressStartStop();
  // The download must end before TearDown destroys the window and runtime.
  ASSERT_TRUE(Until([&] { return !runtime_->download().active(); }, 30000));
}

}  // namespace
}  // namespace driver
