/*
 * Runs the download page: the constructor builds the port choice, handheld tree, content boxes,
 * start/stop button and two-column status grid, and ChoosePort refills the tree and grid for the
 * chosen port. PressStartStop gathers the chosen handhelds, contents, port and exchange folder
 * into a DownloadChoice and hands it to StartDownload with the shared DownloadState. The polling
 * thread reports through Status, Message and Ended, each posted to the window thread with
 * RunOnWindowThread, so the grid is only touched there. Status finds its row by the handheld
 * number in column 0, so the grid must have been filled by ChoosePort first.
 */
#include "driver/console/download_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "driver/console/message_box.h"
#include "driver/console/ui_thread.h"
#include "exchange/gbk.h"
#include "exchange/qt_text.h"

namespace driver {
namespace {

using exchange::Utf;

// Tag of the "新改菜品" box; checking it unchecks every other box, and unchecking it checks them all
// again.
constexpr int kNewContentsTag = 512;
// IsRed compares a status cell's background with this exact colour.
const QColor kNotConnected(0xff, 0x40, 0x40);

// The content check boxes: caption and tag (flag index + 500; the set contents choose
// their second half with the same box).
struct ContentBox {
  const char* caption;
  int tag;
};
constexpr ContentBox kBoxes[] = {
    {"菜品", 502},     {"菜品类别", 503}, {"包房名称", 504},   {"菜品套餐", 505}, {"推荐菜品", 507},
    {"客户要求", 509}, {"退菜理由", 510}, {"短信息编码", 511}, {"新改菜品", 512},
};

}  // namespace

DownloadPage::DownloadPage(DownloadState& state, TReadThread* thread, std::string exchange_folder,
                           const std::atomic<bool>& closing, QWidget* parent)
    : QWidget(parent),
      state_(state),
      thread_(thread),
      exchange_folder_(std::move(exchange_folder)),
      closing_(closing) {
  port_ = new QComboBox(this);
  port_->setObjectName("Com_Down");
  tree_ = new HandheldTree(this);
  tree_->setFixedWidth(150);

  auto* contents = new QGroupBox(QString::fromUtf8("下载内容"), this);
  auto* box_layout = new QGridLayout(contents);
  for (const ContentBox& entry : kBoxes) {
    auto* box = new QCheckBox(QString::fromUtf8(entry.caption), contents);
    box->setProperty("tag", entry.tag);
    // Boxes are laid out three to a row in tag order, e.g. the ninth box (index 8) goes to row 2,
    // column 2.
    box_layout->addWidget(box, static_cast<int>(boxes_.size()) / 3,
                          static_cast<int>(boxes_.size()) % 3);
    boxes_.push_back(box);
  }
  // Connected to clicked, not toggled, so the setChecked calls in NewContentsToggled raise no
  // further clicks.
  connect(content_box(kNewContentsTag), &QCheckBox::clicked, this,
          [this](bool checked) { NewContentsToggled(checked); });

  start_ = new QPushButton(this);
  start_->setObjectName("bbtnXc");
  start_->setMinimumSize(80, 56);
  // Gives the button its start caption and enables the port choice before anything runs.
  ShowRunning(false);

  grid_ = new QTableWidget(0, 2, this);
  grid_->setObjectName("sgSendCpSys");
  grid_->setHorizontalHeaderLabels({QString::fromUtf8("机 号"), QString::fromUtf8("下 传 情 况")});
  grid_->verticalHeader()->hide();
  grid_->setColumnWidth(0, 52);
  grid_->setColumnWidth(1, 360);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  grid_->setAlternatingRowColors(true);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  connect(port_, &QComboBox::currentIndexChanged, this, [this] { ChoosePort(); });
  connect(start_, &QPushButton::clicked, this, [this] { PressStartStop(); });

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QString::fromUtf8("串口:"), this));
  left->addWidget(port_);
  left->addWidget(tree_, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(contents, 1);
  top->addWidget(start_);
  auto* right = new QVBoxLayout;
  right->addLayout(top);
  right->addWidget(grid_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);
}

QCheckBox* DownloadPage::content_box(int tag) const {
  for (QCheckBox* box : boxes_)
    if (box->property("tag").toInt() == tag) return box;
  return nullptr;
}

void DownloadPage::SetStations(const Stations& stations) {
  const std::string port = ChosenPort(port_);
  const std::vector<std::string> numbers = HandheldsOf(stations_, port);
  stations_ = stations;
  FillPortChoice(port_, stations_);
  // Once shown, the tree and the grid follow a change of the chosen port's handhelds.
  if (shown_ && (ChosenPort(port_) != port || HandheldsOf(stations_, port) != numbers))
    ChoosePort();
}

void DownloadPage::FirstShow() {
  // An already shown page with an empty tree is filled again, so a later station change can still
  // populate it.
  if (shown_ && !tree_->empty()) return;
  shown_ = true;
  ChoosePort();
}

void DownloadPage::ChoosePort() {
  const std::vector<std::string> numbers = HandheldsOf(stations_, ChosenPort(port_));
  tree_->Fill(numbers);
  // Every row gets a fresh number item and an empty status item, so the status cells always exist
  // when Status or PressStartStop read column 1.
  grid_->setRowCount(static_cast<int>(numbers.size()));
  for (size_t i = 0; i < numbers.size(); ++i) {
    auto* number = new QTableWidgetItem(Utf(numbers[i]));
    number->setTextAlignment(Qt::AlignCenter);
    grid_->setItem(static_cast<int>(i), 0, number);
    grid_->setItem(static_cast<int>(i), 1, new QTableWidgetItem());
  }
}

void DownloadPage::NewContentsToggled(bool checked) {
  // The changed dishes go on their own; clearing the box chooses everything again.
  for (QCheckBox* box : boxes_)
    if (box->property("tag").toInt() != kNewContentsTag) box->setChecked(!checked);
}

ContentFlags DownloadPage::ChosenContents() const {
  ContentFlags flags{};
  for (QCheckBox* box : boxes_)
    if (box->isChecked()) ChooseByTag(flags, box->property("tag").toInt());
  return flags;
}

void DownloadPage::PressStartStop() {
  DownloadChoice choice;
  // Numbers become integers here, e.g. "001" becomes 1, which is what Status later matches against
  // column 0.
  for (const std::string& number : tree_->Chosen()) choice.handhelds.push_back(std::stoi(number));
  choice.contents = ChosenContents();
  choice.port = ChosenPort(port_);
  choice.exchange_folder = exchange_folder_;
  // Read before StartDownload, which starts when idle and stops when running. Stopping must not
  // clear the grid or change the button.
  const bool was_running = state_.active();
  const std::string message = StartDownload(state_, choice, thread_);
  if (!message.empty()) {
    ShowMessage(this, Utf(message), QString::fromUtf8("系统提示!"));
    return;
  }
  if (was_running) return;  // stopping: the polling thread ends it and resets the button
  for (int row = 0; row < grid_->rowCount(); ++row) {
    // Clearing the background role returns the cell to the grid's alternating colours.
    grid_->item(row, 1)->setText(QString());
    grid_->item(row, 1)->setData(Qt::BackgroundRole, QVariant());
  }
  ShowRunning(true);
  if (started_) started_();
}

void DownloadPage::ShowRunning(bool running) {
  start_->setText(QString::fromUtf8(running ? "停止\n下传" : "开始\n下传"));
  port_->setEnabled(!running);
}

void DownloadPage::Status(size_t, int handheld, const std::string& text, bool connected) {
  RunOnWindowThread(
      this,
      [this, handheld, text, connected] {
        for (int row = 0; row < grid_->rowCount(); ++row) {
          // Column 0 holds the number as listed; toInt turns "001" into 1 for the comparison with
          // `handheld`.
          if (grid_->item(row, 0)->text().toInt() != handheld) continue;
          QTableWidgetItem* cell = grid_->item(row, 1);
          cell->setText(Utf(text));
          // The red mark appears only while state_.flag() is set; otherwise any earlier mark is
          // cleared.
          if (!connected && state_.flag())
            cell->setBackground(kNotConnected);
          else
            cell->setData(Qt::BackgroundRole, QVariant());
          break;
        }
      },
      /*wait=*/true, closing_);
}

void DownloadPage::Message(const std::string& text, const std::string& caption) {
  // Not waited for, so the polling thread goes on while the message box is open.
  RunOnWindowThread(
      this, [this, text, caption] { ShowMessage(this, Utf(text), Utf(caption)); }, false, closing_);
}

void DownloadPage::Ended() {
  RunOnWindowThread(
      this, [this] { ShowRunning(false); }, /*wait=*/true, closing_);
}

bool DownloadPage::IsRed(int row) const {
  const QTableWidgetItem* cell = grid_->item(row, 1);
  // A cleared cell has an empty brush, so the style check keeps it from counting as red.
  return cell != nullptr && cell->background().color() == kNotConnected &&
         cell->background().style() != Qt::NoBrush;
}

}  // namespace driver
