/*
 * Builds the mapping page from MapTabs: one ViewGrid per group, with the set-meal grid placed in a
 * vertical splitter above a second grid holding the current set meal's contents. Selecting a tab
 * updates the code-length caption and rereads that tab's view from the database. Each action works
 * on the current tab, hands its dialog a saver that calls the mapping editor with the tab's group
 * type, and rereads the view once the dialog is accepted.
 */
#include "gateway/console/mapping_page.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QVBoxLayout>

#include "exchange/gbk.h"
#include "gateway/console/clear_codes_dialog.h"
#include "gateway/console/generate_codes_dialog.h"
#include "gateway/console/map_code_dialog.h"
#include "gateway/gateway_service.h"
#include "gateway/mapping/group_types.h"
#include "gateway/mapping/map_views.h"

namespace gateway {
namespace {

using exchange::G;

// Index of 套餐 in MapTabs(). The tab widget and grids_ follow the same order, so this index selects
// the same group in both.
constexpr int kSetMealTab = 1;

QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setMinimumHeight(32);
  return button;
}

}  // namespace

MappingPage::MappingPage(GatewayService& gateway, OperatorMessages& messages, QWidget* parent)
    : QWidget(parent), gateway_(gateway), messages_(messages) {
  length_caption_ = new QLabel(this);
  length_caption_->setObjectName("lengthCaption");
  length_label_ = new QLabel(this);
  length_label_->setObjectName("lengthLabel");
  QFont font = length_label_->font();
  font.setBold(true);
  length_label_->setFont(font);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("mapTabs");
  // grids_ is filled in MapTabs order and every group gets exactly one tab, so a tab index, a
  // grids_ index and a MapTabs index name the same group.
  for (size_t i = 0; i < MapTabs().size(); ++i) {
    auto* grid = new ViewGrid(tabs_);
    grids_.push_back(grid);
    // A double click or Enter on a row changes its code.
    connect(grid->table(), &QAbstractItemView::activated, this, [this] { ChangeClicked(); });
    if (static_cast<int>(i) != kSetMealTab) {
      tabs_->addTab(grid, QString::fromUtf8(MapTabs()[i].caption));
      continue;
    }
    // The contents follow the current set meal, whatever moves it (click, keys, filter).
    connect(grid->table()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { FollowSetMeal(); });
    // There is only one contents grid. It hides its own filter and is refilled only by
    // FollowSetMeal.
    contents_ = new ViewGrid(tabs_);
    contents_->filter()->hide();
    auto* split = new QSplitter(Qt::Vertical, tabs_);
    split->addWidget(grid);
    split->addWidget(contents_);
    tabs_->addTab(split, QString::fromUtf8(MapTabs()[i].caption));
  }
  // Connected after the tabs are added, so building the page reads nothing; the first read happens
  // in Open.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { TabSelected(tab); });

  change_ = Button("修改映射编码", "changeCodeButton", this);
  generate_ = Button("批量生成映射编码", "generateCodesButton", this);
  clear_ = Button("批量清空映射编码", "clearCodesButton", this);
  connect(change_, &QPushButton::clicked, this, [this] { ChangeClicked(); });
  connect(generate_, &QPushButton::clicked, this, [this] { GenerateClicked(); });
  connect(clear_, &QPushButton::clicked, this, [this] { ClearClicked(); });

  auto* top = new QHBoxLayout;
  top->addWidget(length_caption_);
  top->addWidget(length_label_);
  top->addStretch();
  top->addWidget(change_);
  top->addWidget(generate_);
  top->addWidget(clear_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(tabs_, 1);
}

void MappingPage::Open() {
  // When tab 0 is already current, setCurrentIndex would emit nothing, so TabSelected is called
  // directly. Either way the dishes are read afresh.
  if (tabs_->currentIndex() != 0)
    tabs_->setCurrentIndex(0);  // selects through currentChanged
  else
    TabSelected(0);
}

void MappingPage::TabSelected(int tab) {
  const MapTab& info = MapTabs()[tab];
  length_caption_->setText(QString::fromUtf8(info.caption) + QString::fromUtf8("编码最大长度"));
  length_label_->setText(QString::fromUtf8("【%1位】")
                             .arg(HandheldCodeLength(gateway_.config().hand_type, info.type)));
  Reopen(tab);
  grids_[tab]->table()->setFocus();
}

void MappingPage::Reopen(int tab) {
  try {
    grids_[tab]->SetRows(OpenMapView(gateway_.db(), MapTabs()[tab].type));
  } catch (const std::exception& failure) {
    grids_[tab]->SetRows(ViewRows{});
    messages_.ShowMsg(failure.what(), "S");
  }
  // The set meals were just reread, so the contents are fetched again for whichever row is now
  // current.
  if (tab == kSetMealTab) FollowSetMeal();
}

void MappingPage::FollowSetMeal() {
  ViewGrid* set_meals = grids_[kSetMealTab];
  const int row = set_meals->CurrentRow();
  // An empty view or no current row leaves the contents grid empty.
  if (row < 0) {
    contents_->SetRows(ViewRows{});
    return;
  }
  try {
    contents_->SetRows(OpenGoodsSon(gateway_.db(), set_meals->rows().Value(row, "sku_id")));
  } catch (const std::exception& failure) {
    contents_->SetRows(ViewRows{});
    messages_.ShowMsg(failure.what(), "S");
  }
}

bool MappingPage::HasRows(EditAction action) {
  const int tab = tabs_->currentIndex();
  if (!grids_[tab]->rows().rows.empty()) return true;
  messages_.ShowMsg(NoItemMessage(MapTabs()[tab].type, action), "S");
  return false;
}

void MappingPage::ChangeClicked() {
  const int tab = tabs_->currentIndex();
  const MapTab& info = MapTabs()[tab];
  ViewGrid* grid = grids_[tab];
  const int row = grid->CurrentRow();
  if (row < 0) {
    messages_.ShowMsg(NoItemMessage(info.type, EditAction::kChange), "S");
    return;
  }
  const MapItem item = MapItemOf(grid->rows(), row, info.type);
  // The saver captures info and item by reference. Both outlive the dialog, which runs modally
  // inside this method.
  MapCodeDialog dialog(
      info, item, gateway_.config().hand_type,
      [this, &info, &item](const std::string& code) {
        return ChangeMapCode(gateway_.db(), info.type, item, code);
      },
      messages_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // After the reread the old row number may point at another item, so the changed item is found
  // again by old_id and old_code and then selected by its XH value.
  Reopen(tab);
  // Back to the item that was changed.
  const ViewRows& rows = grid->rows();
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    MapItem other = MapItemOf(rows, r, info.type);
    if (other.old_id == item.old_id && other.old_code == item.old_code) {
      grid->SelectRow("XH", rows.Value(r, "XH"));
      break;
    }
  }
}

void MappingPage::GenerateClicked() {
  if (!HasRows(EditAction::kGenerate)) return;
  const int tab = tabs_->currentIndex();
  const MapTab& info = MapTabs()[tab];
  GenerateCodesDialog dialog(
      info,
      [this, &info](const GenerateRequest& request) {
        return GenerateMapCodes(gateway_.db(), info.type, request.source, request.after_text,
                                request.before_text, request.prefix, request.start_number);
      },
      messages_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  Reopen(tab);
  const EditResult& result = dialog.result();
  // Items the generator passed over are listed one per line in an 'I' message; when there are
  // none, nothing is shown.
  if (result.passed_over.empty()) return;
  // A code held by another item is never given twice, nor one the handhelds or the
  // database cannot take; the staff learn which items wait and why.
  std::string text = G("以下项目未生成映射编码：");
  for (const std::string& item : result.passed_over) text += "\n" + item;
  messages_.ShowMsg(text, "I");
}

void MappingPage::ClearClicked() {
  if (!HasRows(EditAction::kClear)) return;
  const int tab = tabs_->currentIndex();
  const MapTab& info = MapTabs()[tab];
  ClearCodesDialog dialog(
      info,
      [this, &info](ClearBasis basis, const std::string& from, const std::string& to) {
        return ClearMapCodes(gateway_.db(), info.type, basis, from, to);
      },
      messages_, this);
  // A cancelled dialog leaves the grid as it was.
  if (dialog.exec() == QDialog::Accepted) Reopen(tab);
}

}  // namespace gateway
