/*
 * Lays out the monitor page: a column of five link buttons beside a vertical splitter, with three
 * upper tabs above the given log view. It also supplies RulesText, the text for the rules tab.
 * Apart from 全选, no control is connected to any action here.
 */
#include "gateway/console/monitor_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/mapping/group_types.h"

namespace gateway {
namespace {

QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setMinimumHeight(40);
  return button;
}

}  // namespace

QString RulesText(const Config& config) {
  // The driver is started as <program folder>/<OrvexFileName>; the name is shown as it is.
  QString text = QString::fromUtf8("   手持机类型：") +
                 QString::fromStdString(exchange::ToUtf8(config.hand_type)) +
                 QString::fromUtf8("       无线接收程序名：") +
                 QString::fromStdString(exchange::ToUtf8(config.orvex_file_name)) + "\n";
  // The code-length rules are added only for the handheld type kLengthHandType; any other type
  // leaves a blank line before the closing note.
  if (config.hand_type == kLengthHandType) text += QString::fromUtf8(kCodeLengthRules);
  text += "\n";
  text += QString::fromUtf8(
      "备注：如果商户中心编码满足不了规则，最好设置映射编码，客户要求编码必须设置映射编码！");
  return text;
}

MonitorPage::MonitorPage(LogView* log_view, QWidget* parent) : QWidget(parent) {
  auto* buttons = new QVBoxLayout;
  launch_ = Button("打开通讯", "launchButton", this);
  sync_ = Button("同步映射数据", "syncButton", this);
  download_ = Button("手持机数据下载", "downloadButton", this);
  register_ = Button("设备注册", "registerButton", this);
  close_ = Button("关闭通讯", "closeButton", this);
  for (QPushButton* button : {launch_, sync_, download_, register_, close_})
    buttons->addWidget(button);
  buttons->addStretch();

  upper_tabs_ = new QTabWidget(this);
  upper_tabs_->setObjectName("upperTabs");
  rules_ = new QPlainTextEdit(this);
  rules_->setObjectName("rulesText");
  rules_->setReadOnly(true);
  upper_tabs_->addTab(rules_, QString::fromUtf8("编码规则"));
  upper_tabs_->addTab(BuildSimulationTab(), QString::fromUtf8("模拟测试"));
  upper_tabs_->addTab(BuildCategoryTab(), QString::fromUtf8("按类别下载"));

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(upper_tabs_);
  // Adding log_view to the splitter makes the splitter its Qt parent.
  split->addWidget(log_view);
  // When the splitter's height changes, the upper tabs and the log share the change in a ratio of
  // about 2:3.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(split, 1);
}

QWidget* MonitorPage::BuildSimulationTab() {
  auto* tab = new QWidget(this);
  request_ = new QPlainTextEdit(tab);
  request_->setObjectName("requestEdit");
  slots_ = new QComboBox(tab);
  slots_->setObjectName("slotList");
  // Slots are numbered 1 to 9, and each entry's text is its number, so index 0 is slot 1.
  for (int slot = 1; slot <= 9; ++slot) slots_->addItem(QString::number(slot));
  slots_->setCurrentIndex(0);
  simulate_ = new QPushButton(QString::fromUtf8("模拟测试"), tab);
  simulate_->setObjectName("simulateButton");
  update_token_ = new QCheckBox(QString::fromUtf8("更新token"), tab);
  update_token_->setObjectName("updateTokenCheck");

  auto* side = new QVBoxLayout;
  side->addWidget(slots_);
  side->addWidget(simulate_);
  side->addWidget(update_token_);
  side->addStretch();
  auto* layout = new QHBoxLayout(tab);
  layout->addWidget(request_, 1);
  layout->addLayout(side);
  return tab;
}

QWidget* MonitorPage::BuildCategoryTab() {
  auto* tab = new QWidget(this);
  categories_ = new CategoryCheckList(tab);
  select_all_ = new QCheckBox(QString::fromUtf8("全选"), tab);
  select_all_->setObjectName("selectAllCheck");
  // Toggling 全选 sets the check state of every category at once through SetAllChecked.
  connect(select_all_, &QCheckBox::toggled, categories_, &CategoryCheckList::SetAllChecked);
  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(categories_, 1);
  layout->addWidget(select_all_);
  return tab;
}

}  // namespace gateway
