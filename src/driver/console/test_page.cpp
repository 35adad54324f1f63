/*
 * Runs the handheld test page. The port box chooses which station's handhelds fill the tree and
 * the statistics grid. Start, stop, clearing and the wait field are decided by rules_, and this
 * page only applies the outcomes and shows their messages. Results come in through Record, which
 * runs on the window thread and updates the matching grid row. Nothing is filled until FirstShow,
 * and from then on SetStations rebuilds the page when the chosen port's handhelds change.
 */
#include "driver/console/test_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "driver/admin/test_record.h"
#include "driver/console/message_box.h"
#include "driver/console/ui_thread.h"
#include "exchange/gbk.h"
#include "exchange/qt_text.h"

namespace driver {
namespace {

using exchange::Utf;

// The first two grid rows are the caption rows, so statistics row i sits at grid row i + 2.
constexpr int kHeaderRows = 2;

QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  // Only enabled: the cells can be neither selected nor edited.
  item->setFlags(Qt::ItemIsEnabled);
  return item;
}

}  // namespace

TestPage::TestPage(TestPageRules& rules, std::string site_folder, const std::atomic<bool>& closing,
                   QWidget* parent)
    : QWidget(parent), rules_(rules), site_folder_(std::move(site_folder)), closing_(closing) {
  port_ = new QComboBox(this);
  port_->setObjectName("Com_Test");
  tree_ = new HandheldTree(this);
  wait_ = new QLineEdit(this);
  wait_->setObjectName("Edt_time");
  wait_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), wait_));
  // The filter catches focus leaving the wait field, so that LeaveWaitField can check the value.
  wait_->installEventFilter(this);
  start_ = new QPushButton(this);
  start_->setObjectName("sbStartTest");
  clear_ = new QPushButton(QString::fromUtf8("计数清零"), this);
  clear_->setObjectName("Sb_clear");
  save_ = new QPushButton(QString::fromUtf8("保存记录"), this);
  save_->setObjectName("Sb_Save");
  save_->setEnabled(false);
  // Sets the start button's text and icon and the enabled states for "not running" before anything
  // has been recorded.
  ShowRunning(false);

  grid_ = new QTableWidget(kHeaderRows, static_cast<int>(TestStatistics::kColumns), this);
  grid_->setObjectName("sgCs");
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  // The columns share the grid's width, so that a rate such as "15.94%" shows whole.
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  grid_->setAlternatingRowColors(true);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);
  const auto& top = TestStatistics::HeaderTop();
  const auto& bottom = TestStatistics::HeaderBottom();
  for (int c = 0; c < grid_->columnCount(); ++c) {
    for (int r = 0; r < kHeaderRows; ++r) {
      QTableWidgetItem* item = Cell(QString::fromUtf8((r == 0 ? top : bottom)[c].c_str()));
      item->setBackground(palette().button());
      grid_->setItem(r, c, item);
    }
  }
  // Column 0's caption spans both caption rows, and the top captions of columns 1–3 and 4–7 are
  // each merged into one cell.
  grid_->setSpan(0, 0, 2, 1);
  grid_->setSpan(0, 1, 1, 3);
  grid_->setSpan(0, 4, 1, 4);

  connect(port_, &QComboBox::currentIndexChanged, this, [this] { ChoosePort(); });
  connect(start_, &QPushButton::clicked, this, [this] { PressStartStop(); });
  connect(clear_, &QPushButton::clicked, this, [this] { PressClear(); });
  connect(save_, &QPushButton::clicked, this, [this] { PressSave(); });

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QString::fromUtf8("串口:"), this));
  left->addWidget(port_);
  left->addWidget(tree_, 1);
  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel(QString::fromUtf8("无应答等待(毫秒):"), this));
  controls->addWidget(wait_);
  controls->addStretch();
  controls->addWidget(start_);
  controls->addWidget(clear_);
  controls->addWidget(save_);
  auto* right = new QVBoxLayout;
  right->addLayout(controls);
  right->addWidget(grid_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 0);
  layout->addLayout(right, 1);
  tree_->setFixedWidth(150);
}

void TestPage::SetStations(const Stations& stations) {
  // The old port and its handheld list are taken before stations_ is replaced, so that the check
  // below can compare old with new.
  const std::string port = ChosenPort(port_);
  const std::vector<std::string> numbers = HandheldsOf(stations_, port);
  stations_ = stations;
  FillPortChoice(port_, stations_);
  // Once shown, the tree and the grid follow a change of the chosen port's handhelds.
  if (shown_ && (ChosenPort(port_) != port || HandheldsOf(stations_, port) != numbers))
    ChoosePort();
}

void TestPage::FirstShow() {
  if (shown_) return;
  shown_ = true;
  // The wait field takes its value from rules_ only once, on first show.
  wait_->setText(QString::number(rules_.wait_time_ms()));
  ChoosePort();
}

void TestPage::ChoosePort() {
  const std::string port = ChosenPort(port_);
  const std::vector<std::string> numbers = HandheldsOf(stations_, port);
  // Any port change rebuilds the tree with nothing chosen and resets the statistics to the new
  // numbers.
  tree_->Fill(numbers);
  statistics_.Reset(numbers);
  ShowRows();
}

void TestPage::ShowRows() {
  const auto& rows = statistics_.rows();
  // Example: 5 handhelds give 2 + 5 = 7 grid rows.
  grid_->setRowCount(kHeaderRows + static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const TestStatistics::Cells cells = TestStatistics::CellsOf(rows[i]);
    for (size_t c = 0; c < cells.size(); ++c)
      grid_->setItem(kHeaderRows + static_cast<int>(i), static_cast<int>(c), Cell(Utf(cells[c])));
  }
}

void TestPage::Record(const std::string& number, AnswerClass result) {
  // Runs the update on the window thread with wait set to true, passing closing_ along; rows and
  // grid items are touched only there.
  RunOnWindowThread(
      this,
      [this, number, result] {
        statistics_.Record(number, result);
        const auto& rows = statistics_.rows();
        for (size_t i = 0; i < rows.size(); ++i) {
          if (rows[i].number != number) continue;
          const TestStatistics::Cells cells = TestStatistics::CellsOf(rows[i]);
          // Column 0 holds the number, which does not change, so only columns from 1 on are
          // rewritten, into the items ShowRows created.
          for (size_t c = 1; c < cells.size(); ++c)
            grid_->item(kHeaderRows + static_cast<int>(i), static_cast<int>(c))
                ->setText(Utf(cells[c]));
        }
      },
      /*wait=*/true, closing_);
}

void TestPage::PressStartStop() {
  const std::string port = ChosenPort(port_);
  const TestPageRules::ToggleOutcome outcome =
      rules_.StartOrStop(port, tree_->Chosen(), wait_->text().toStdString());
  Tell(outcome.wait.message);
  if (outcome.wait.result == TestPageRules::WaitOutcome::kRefused) wait_->selectAll();
  Tell(outcome.message);
  // A refused start or stop leaves the buttons as they were.
  if (outcome.result == TestPageRules::ToggleOutcome::kRefused) return;
  const bool started = outcome.result == TestPageRules::ToggleOutcome::kStarted;
  ShowRunning(started);
  // The started_ callback runs only on a start, and only when one is set.
  if (started && started_) started_();
}

void TestPage::ShowRunning(bool running) {
  start_->setText(QString::fromUtf8(running ? "停止测试" : "开始测试"));
  start_->setIcon(style()->standardIcon(running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
  clear_->setEnabled(!running);
  // Saving needs a finished run with at least one row to write.
  save_->setEnabled(!running && !statistics_.rows().empty());
  port_->setEnabled(!running);
}

void TestPage::PressClear() {
  TestPageRules::Message message;
  // rules_ decides with polling_paused_ whether the counters may be cleared; when it refuses, only
  // its message is shown.
  if (!rules_.ClearCounters(polling_paused_, statistics_, &message)) {
    Tell(message);
    return;
  }
  save_->setEnabled(false);
  clear_->setEnabled(false);
  ShowRows();
}

void TestPage::PressSave() {
  try {
    // On failure the exception text is shown, and last_record_ keeps its previous value.
    last_record_ = SaveTestRecord(site_folder_, statistics_, CurrentLocalTime());
  } catch (const std::exception& error) {
    ShowMessage(this, QString::fromUtf8(error.what()),  // file names are UTF-8
                QString::fromUtf8("错误"));
    return;
  }
  save_->setEnabled(false);
  ShowMessage(this, QString::fromUtf8("测试记录已保存: ") + QString::fromStdString(last_record_),
              QString::fromUtf8("提示"));
}

bool TestPage::LeaveWaitField() {
  const TestPageRules::WaitOutcome outcome = rules_.LeaveWaitField(wait_->text().toStdString());
  switch (outcome.result) {
    case TestPageRules::WaitOutcome::kRefocus:
      // Focus is returned through a zero timer, so that it runs after the focus change under way
      // has finished.
      QTimer::singleShot(0, wait_, [this] { wait_->setFocus(); });
      return false;
    case TestPageRules::WaitOutcome::kRefused:
      wait_->selectAll();
      Tell(outcome.message);
      return false;
    default:
      Tell(outcome.message);
      return true;
  }
}

bool TestPage::eventFilter(QObject* watched, QEvent* event) {
  // LeaveWaitField's answer is not used here; the event still goes on, and a refocus is handled by
  // the deferred call.
  if (watched == wait_ && event->type() == QEvent::FocusOut) LeaveWaitField();
  return QWidget::eventFilter(watched, event);
}

void TestPage::Tell(const TestPageRules::Message& message) {
  // An empty text means the rules had nothing to report.
  if (message.text.empty()) return;
  ShowMessage(this, QString::fromStdString(message.text), QString::fromStdString(message.caption));
}

}  // namespace driver
