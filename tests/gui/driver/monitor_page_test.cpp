// The monitor page over a running polling thread: the list follows the handhelds' logins,
// the three-state button swaps in the frame monitor and pauses polling between two steps,
// and the gateway's WM_LINK 12 opens the download page behind the login.
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <algorithm>

#include "driver/admin/settings_file.h"
#include "driver/radio/frame.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gui/driver/window_fixture.h"

namespace driver {
namespace {

using handheldsim::Request;

class MonitorPageTest : public WindowFixture {
 protected:
  QString Cell(int row, int column) {
    return window_->monitor_page()->model()->item(row, column)->text();
  }
  // Sends a login of operator 8001 from a handheld of COM1.
  void SendLogin(uint8_t address) {
    Station("COM1").With(address, [](handheldsim::SimHandheld& handheld) {
      handheld.Queue(Request{kCodeLogin, {"00000000018001pass    "}, false});
    });
  }
  size_t FramesTo(const std::string& port) { return Station(port).DriverFrames().size(); }
};

TEST_F(MonitorPageTest, TheListFollowsLoginsAndLogouts) {
  Start({{"COM1", {1, 2}}, {"COM2", {3}}});
  MonitorPage* page = window_->monitor_page();
  ASSERT_EQ(page->model()->rowCount(), 2);  // the first port is chosen at start
  EXPECT_EQ(Cell(0, 0), "001");
  EXPECT_EQ(Cell(0, 2), QString::fromUtf8("关机"));

  // The gateway accepts operator 8001 with the name 张三.
  {
    std::lock_guard lock(mutex_);
    answer_ = [](const exchange::Lines& request) {
      return exchange::Lines{request.front(), "1 " + exchange::G("张三    ")};
    };
  }
  SendLogin(2);
  ASSERT_TRUE(Until([&] { return Cell(1, 2) == QString::fromUtf8("开机"); }));
  EXPECT_EQ(Cell(1, 1).trimmed(), QString::fromUtf8("张三"));
  EXPECT_EQ(Cell(0, 2), QString::fromUtf8("关机"));

  // A login the gateway refuses leaves the handheld without an operator.
  {
    std::lock_guard lock(mutex_);
    answer_ = [](const exchange::Lines& request) { return exchange::Lines{request.front(), "0"}; };
  }
  SendLogin(2);
  ASSERT_TRUE(Until([&] { return Cell(1, 2) == QString::fromUtf8("关机"); }));
  EXPECT_EQ(Cell(1, 1).trimmed(), QString());

  // The port menu shows the other station's handhelds, one item per port in upper case.
  QList<QAction*> ports = page->menu()->actions().first()->menu()->actions();
  ASSERT_EQ(ports.size(), 2);
  EXPECT_EQ(ports[1]->text(), "COM2");
  ports[1]->trigger();
  EXPECT_TRUE(ports[1]->isChecked());
  EXPECT_FALSE(ports[0]->isChecked());
  ASSERT_EQ(page->model()->rowCount(), 1);
  EXPECT_EQ(Cell(0, 0), "003");
}

TEST_F(MonitorPageTest, ThePagesFollowTheStationsOfChangedDeviceFiles) {
  Start({{"COM1", {1, 2}}});
  MonitorPage* page = window_->monitor_page();
  QMenu* ports = page->menu()->actions().first()->menu();
  ASSERT_EQ(ports->actions().size(), 1);
  // A second station, plugged in and mapped, then written into the device files.
  std::string error;
  auto station = handheldsim::SimStation::Create("COM2", &error);
  ASSERT_TRUE(station) << error;
  station->AddHandheld(3);
  station->Start();
  ASSERT_TRUE(SettingsFile(folder_ + "Orvex.dat").WriteSetting("COM2", station->device()));
  stations_["COM2"] = std::move(station);
  exchange::WriteLines(exchange::JoinPath(txt_, exchange::kStationFile), {"1 COM1", "2 COM2"});
  exchange::WriteLines(exchange::JoinPath(txt_, exchange::kHandheldFile),
                       {"001 1", "002 1", "003 2"});
  // The driver's once-a-second check: a new content is taken when it reads the same twice.
  runtime_->CheckDeviceFiles();
  runtime_->CheckDeviceFiles();
  ASSERT_TRUE(Until([&] { return ports->actions().size() == 2; })) << "the menu keeps one port";
  EXPECT_EQ(ports->actions()[1]->text(), "COM2");
  EXPECT_TRUE(ports->actions()[0]->isChecked()) << "the port watched stays chosen";
  EXPECT_EQ(page->model()->rowCount(), 2);
  EXPECT_EQ(window_->test_page()->port_choice()->count(), 2);
  EXPECT_EQ(window_->download_page()->port_choice()->count(), 2);
  const QList<QLabel*> labels = window_->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
    return label->text() == QString::fromUtf8("基站: 2 个");
  })) << "the status bar counts the stations";
  ports->actions()[1]->trigger();
  ASSERT_EQ(page->model()->rowCount(), 1);
  EXPECT_EQ(Cell(0, 0), "003");
  EXPECT_TRUE(Until([&] { return FramesTo("COM2") > 0; })) << "COM2 is not polled";
}

TEST_F(MonitorPageTest, TheThreeStateButtonShowsFramesAndPausesTheStationShown) {
  Start({{"COM1", {1}}, {"COM2", {3}}});
  window_->ShowFromTray();
  LogIn();
  MonitorPage* page = window_->monitor_page();
  QPushButton* button = page->list_state_button();
  EXPECT_EQ(button->text(), QString::fromUtf8("详细信息"));

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), QString::fromUtf8("停止"));
  EXPECT_TRUE(page->frame_monitor()->isVisible());
  // Polls and their missing answers appear as monitor lines.
  ASSERT_TRUE(Until([&] { return page->frame_monitor()->blockCount() > 3; }));

  // More than 700 lines: the monitor starts again with the new line.
  page->frame_monitor()->clear();
  for (int i = 1; i <= 702; ++i) page->AppendFrame("000" + std::to_string(i) + " Tx");
  EXPECT_EQ(page->frame_monitor()->blockCount(), 1);
  EXPECT_EQ(page->frame_monitor()->toPlainText(), "000702 Tx");

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), QString::fromUtf8("图标"));
  EXPECT_TRUE(runtime_->thread()->paused());
  // The step under way ends; then nothing more goes out on the port shown, while COM2 is
  // polled on.
  QTest::qWait(400);
  const size_t paused_at = FramesTo("COM1");
  const size_t other_at = FramesTo("COM2");
  QTest::qWait(500);
  EXPECT_EQ(FramesTo("COM1"), paused_at);
  EXPECT_GT(FramesTo("COM2"), other_at) << "the pause held up a station not shown";

  // Showing COM2 moves the pause there: COM1 is polled again, COM2 no more.
  QList<QAction*> ports = page->menu()->actions().first()->menu()->actions();
  ports[1]->trigger();
  QTest::qWait(400);
  const size_t com2_paused_at = FramesTo("COM2");
  EXPECT_TRUE(Until([&] { return FramesTo("COM1") > paused_at; })) << "COM1 stayed paused";
  EXPECT_EQ(FramesTo("COM2"), com2_paused_at);
  ports[0]->trigger();

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), QString::fromUtf8("详细信息"));
  EXPECT_FALSE(runtime_->thread()->paused());
  EXPECT_FALSE(runtime_->hooks().monitor_visible.load());
  EXPECT_TRUE(Until([&] { return FramesTo("COM1") > paused_at; }));
}

TEST_F(MonitorPageTest, ATestOrADownloadStartedWhilePollingIsPausedRuns) {
  Start({{"COM1", {1}}});
  window_->ShowFromTray();
  LogIn();
  MonitorPage* monitor = window_->monitor_page();
  QPushButton* button = monitor->list_state_button();
  auto pause = [&] {
    while (monitor->list_state() != MonitorPage::ListState::kPaused)
      QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(runtime_->thread()->paused());
  };

  pause();
  window_->ShowPage(DriverWindow::kTestPage);
  TestPage* test = window_->test_page();
  test->handhelds()->Toggle(0);
  QTest::mouseClick(test->start_button(), Qt::LeftButton);
  // The test runs: the grid counts its frames, and the monitor shows polling on again.
  EXPECT_TRUE(Until([&] {
    QTableWidgetItem* sent = test->grid()->item(2, 1);
    return sent != nullptr && sent->text().toInt() >= 2;
  })) << "the test does not run";
  EXPECT_FALSE(runtime_->thread()->paused());
  EXPECT_EQ(monitor->list_state(), MonitorPage::ListState::kMonitor);
  EXPECT_EQ(button->text(), QString::fromUtf8("停止"));
  QTest::mouseClick(test->start_button(), Qt::LeftButton);
  ASSERT_EQ(runtime_->thread()->mode(), TReadThread::kPolling);

  pause();
  exchange::WriteLines(exchange::JoinPath(txt_, exchange::DataFileName("菜品类别")),
                       {exchange::G("01凉菜")});
  window_->ShowPage(DriverWindow::kDownloadPage);
  DownloadPage* download = window_->download_page();
  download->handhelds()->ChooseAll(true);
  download->content_box(503)->setChecked(true);  // 菜品类别
  QTest::mouseClick(download->start_button(), Qt::LeftButton);
  EXPECT_EQ(button->text(), QString::fromUtf8("停止"));
  EXPECT_TRUE(
      Until([&] { return download->grid()->item(0, 1)->text() == QString::fromUtf8("下载成功!"); },
            60000))
      << "the download does not run: " << download->grid()->item(0, 1)->text().toStdString();
}

TEST_F(MonitorPageTest, TheGatewayOpensTheDownloadPageBehindTheLogin) {
  Start({{"COM1", {1, 2}}});
  EXPECT_TRUE(!window_->isVisible() || window_->isMinimized());  // hidden after start-up

  // WM_LINK 12 from the gateway's process, through the link as the endpoint hands it over.
  link_->OnMessage({exchange::kWmLink, 0, exchange::kLinkShowDownload, ::getpid()});
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->page(), DriverWindow::kDownloadPage);
  EXPECT_EQ(window_->download_page()->grid()->rowCount(), 2);
  // No page acts before the login.
  ASSERT_NE(window_->login_dialog(), nullptr);
  EXPECT_FALSE(window_->download_page()->isEnabled());
  LogIn();
  EXPECT_TRUE(window_->download_page()->isEnabled());
}

}  // namespace
}  // namespace driver
