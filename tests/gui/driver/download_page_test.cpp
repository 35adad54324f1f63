// The download page: the content boxes ("新改菜品" alone, the set contents in pairs), and a
// download from the page to two simulated handhelds of which one never answers, with the
// status texts and the red cells of the handheld not connected.
#include <QCheckBox>
#include <QTest>

#include "driver/download/download_contents.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gui/driver/window_fixture.h"

namespace driver {
namespace {

class DownloadPageTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Start({{"COM1", {1, 2}}});
    window_->ShowFromTray();
    LogIn();
    window_->ShowPage(DriverWindow::kDownloadPage);
  }
  // A click on the box's indicator, as the operator clicks it.
  void Tick(int tag) {
    QCheckBox* box = window_->download_page()->content_box(tag);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  QString Status(int row) { return window_->download_page()->grid()->item(row, 1)->text(); }
  std::vector<int> Flags() {
    std::vector<int> set;
    const ContentFlags flags = window_->download_page()->ChosenContents();
    for (int i = 0; i < kContentSlots; ++i)
      if (flags[i]) set.push_back(i);
    return set;
  }
};

TEST_F(DownloadPageTest, NewDishesGoAloneAndSetContentsGoInPairs) {
  Tick(505);  // 菜品套餐
  Tick(507);  // 推荐菜品
  EXPECT_EQ(Flags(), (std::vector<int>{5, 6, 7, 8}));

  Tick(512);  // 新改菜品 clears the others
  EXPECT_EQ(Flags(), std::vector<int>{12});
  Tick(512);  // and cleared, checks them all
  EXPECT_EQ(Flags(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(DownloadPageTest, AHandheldOutOfRangeFailsInRedWhileTheOtherGetsTheData) {
  DownloadPage* page = window_->download_page();
  ASSERT_EQ(page->grid()->rowCount(), 2);
  exchange::WriteLines(exchange::JoinPath(txt_, exchange::DataFileName("菜品类别")),
                       {exchange::G("01凉菜"), exchange::G("02热菜"), exchange::G("03汤")});
  Station("COM1").With(
      2, [](handheldsim::SimHandheld& handheld) { handheld.download().SetSilent(-1); });

  // Nothing chosen yet: refused with the reason.
  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  EXPECT_EQ(TakeMessage(), QString::fromUtf8("请选中要接收的点菜机!"));

  page->handhelds()->ChooseAll(true);
  Tick(503);  // 菜品类别
  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  EXPECT_EQ(page->start_button()->text(), QString::fromUtf8("停止\n下传"));
  EXPECT_FALSE(page->port_choice()->isEnabled());

  // Searching, both are not connected yet and painted red.
  ASSERT_TRUE(Until([&] { return Status(1) == QString::fromUtf8("正在搜索中..."); }));
  EXPECT_TRUE(page->IsRed(1));
  // 001 answers the notice and receives the records; 002 stays red.
  ASSERT_TRUE(Until([&] { return Status(0).startsWith(QString::fromUtf8("正在下载...")); }, 40000));
  EXPECT_FALSE(page->IsRed(0));
  ASSERT_TRUE(Until([&] { return page->start_button()->text() == QString::fromUtf8("开始\n下传"); },
                    60000));
  EXPECT_EQ(Status(0), QString::fromUtf8("下载成功!"));
  EXPECT_EQ(Status(1), QString::fromUtf8("下载失败!"));
  EXPECT_FALSE(page->IsRed(0));
  EXPECT_TRUE(page->IsRed(1));
  EXPECT_TRUE(page->port_choice()->isEnabled());
  Station("COM1").With(1, [](handheldsim::SimHandheld& handheld) {
    EXPECT_EQ(handheld.download().stored().at(4).size(), 3u);
  });
}

TEST_F(DownloadPageTest, ARecordHoldingAFrameByteIsNamedAndNothingIsSent) {
  DownloadPage* page = window_->download_page();
  exchange::WriteLines(
      exchange::JoinPath(txt_, exchange::DataFileName("菜品类别")),
      {exchange::G("01凉菜"), exchange::G("02热") + std::string(1, '\0') + exchange::G("菜")});
  page->handhelds()->ChooseAll(true);
  Tick(503);  // 菜品类别
  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  EXPECT_EQ(TakeMessage(),
            QString::fromUtf8("菜品类别(菜品类别表.TXT)第2条记录第5个字节是帧字节0x00，手持机收不到"
                              "这条记录，请重新写出数据文件(例如 KelmarHand --write-files)。\n"
                              "下载未开始。"));
  EXPECT_EQ(page->start_button()->text(), QString::fromUtf8("开始\n下传"));
  EXPECT_TRUE(page->port_choice()->isEnabled());
  EXPECT_FALSE(runtime_->download().flag());
  for (const Bytes& frame : Station("COM1").DriverFrames())
    EXPECT_NE(static_cast<uint8_t>(frame[1]), kBroadcast) << "a record went out";
}

}  // namespace
}  // namespace driver
