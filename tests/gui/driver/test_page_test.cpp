// The test page over the polling thread's test mode: a run fills the grid row by row, the
// counters cannot be cleared while it runs, records are saved as 第01, 第02, and choosing
// another port empties the statistics; every cell shows whole.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "driver/radio/frame.h"
#include "gui/driver/window_fixture.h"

namespace driver {
namespace {

using TestAnswer = handheldsim::SimHandheld::TestAnswer;

class TestPageTest : public WindowFixture {
 protected:
  QString Cell(int row, int column) {
    QTableWidgetItem* item = window_->test_page()->grid()->item(row, column);
    return item ? item->text() : QString();
  }
};

TEST_F(TestPageTest, ARunFillsTheGridAndIsSavedAsNumberedRecords) {
  Start({{"COM1", {1, 2}}, {"COM2", {3}}});
  window_->ShowFromTray();
  LogIn();
  window_->ShowPage(DriverWindow::kTestPage);
  TestPage* page = window_->test_page();
  EXPECT_EQ(page->wait_field()->text(), "200");
  ASSERT_EQ(page->grid()->rowCount(), 4);  // two header rows, 001 and 002
  EXPECT_EQ(Cell(0, 1), QString::fromUtf8("已发送"));
  EXPECT_EQ(Cell(1, 7), QString::fromUtf8("误码率"));
  EXPECT_EQ(Cell(3, 0), "002");

  // Nothing chosen: the test does not start.
  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  EXPECT_EQ(TakeMessage(), QString::fromUtf8("请选中要测试的点菜机!"));
  EXPECT_NE(runtime_->thread()->mode(), TReadThread::kTesting);

  // Three passes over handheld 001, the second answer damaged: 33.33 %.
  Station("COM1").With(1, [](handheldsim::SimHandheld& handheld) {
    handheld.QueueTestAnswers({TestAnswer::kEcho, TestAnswer::kDamagedEcho, TestAnswer::kEcho});
  });
  page->handhelds()->Toggle(0);
  EXPECT_EQ(page->handhelds()->Chosen(), std::vector<std::string>{"001"});
  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  EXPECT_EQ(runtime_->thread()->mode(), TReadThread::kTesting);
  EXPECT_FALSE(page->port_choice()->isEnabled());
  ASSERT_TRUE(Until([&] { return Cell(2, 1) == "3"; }));
  EXPECT_EQ((QStringList{Cell(2, 1), Cell(2, 2), Cell(2, 3), Cell(2, 4), Cell(2, 5), Cell(2, 6),
                         Cell(2, 7)}),
            (QStringList{"3", "0", "0%", "3", "1", "0", "33.33%"}));
  EXPECT_EQ(Cell(3, 1), "0");  // 002 was not chosen

  // While the test runs the counters stay.
  page->PressClear();
  EXPECT_EQ(TakeMessage(), QString::fromUtf8("请先停止测试"));
  EXPECT_NE(Cell(2, 1), "0");

  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  EXPECT_EQ(runtime_->thread()->mode(), TReadThread::kPolling);
  ASSERT_TRUE(page->save_button()->isEnabled());
  QTest::mouseClick(page->save_button(), Qt::LeftButton);
  const std::string first = page->last_record();
  // The window says where the record went.
  EXPECT_EQ(TakeMessage(), QString::fromUtf8("测试记录已保存: ") + QString::fromStdString(first));
  EXPECT_FALSE(page->save_button()->isEnabled());
  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  QTest::mouseClick(page->start_button(), Qt::LeftButton);
  QTest::mouseClick(page->save_button(), Qt::LeftButton);
  const std::string second = page->last_record();
  EXPECT_EQ(TakeMessage(), QString::fromUtf8("测试记录已保存: ") + QString::fromStdString(second));
  EXPECT_NE(first.find("第01.html"), std::string::npos) << first;
  EXPECT_NE(second.find("第02.html"), std::string::npos) << second;
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));

  // Stopped, the counters clear; another port brings its own handhelds with all counts 0.
  QTest::mouseClick(page->clear_button(), Qt::LeftButton);
  EXPECT_EQ(Cell(2, 1), "0");
  page->port_choice()->setCurrentIndex(1);
  ASSERT_EQ(page->grid()->rowCount(), 3);
  EXPECT_EQ(Cell(2, 0), "003");
  EXPECT_EQ(Cell(2, 7), "0");
  EXPECT_TRUE(page->handhelds()->Chosen().empty());
  EXPECT_EQ(page->handhelds()->count_label()->text(), QString::fromUtf8("已选 0 台"));
}

// The columns share the grid's width: at a desktop's usual font sizes every cell shows whole,
// the widest rate of a run ("15.94%", 11 of 69 damaged) too.
TEST_F(TestPageTest, EveryCellShowsWholeAtUsualFontSizes) {
  const QFont font = QApplication::font();
  Start({{"COM1", {1, 2}}});
  window_->ShowFromTray();
  LogIn();
  window_->ShowPage(DriverWindow::kTestPage);
  QTableWidget* grid = window_->test_page()->grid();
  for (int pass = 0; pass < 69; ++pass)
    window_->test_page()->Record("001",
                                 pass < 11 ? AnswerClass::kBothDamaged : AnswerClass::kCorrect);
  ASSERT_EQ(Cell(2, 7), "15.94%");
  ASSERT_EQ(Cell(2, 3), "15.94%");
  // The text of a cell is drawn inside its rectangle less the style's margin on each side.
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  for (int points : {9, 10, 11}) {
    QFont size = font;
    size.setPointSize(points);
    QApplication::setFont(size);
    QApplication::processEvents();
    const QFontMetrics metrics = grid->fontMetrics();
    for (int row = 0; row < grid->rowCount(); ++row)
      for (int column = 0; column < grid->columnCount(); ++column) {
        const QString text = Cell(row, column);
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        EXPECT_LE(metrics.horizontalAdvance(text), cell.width() - 2 * margin)
            << points << " pt, row " << row << ", column " << column << ": " << text.toStdString();
      }
  }
  QApplication::setFont(font);
}

}  // namespace
}  // namespace driver
