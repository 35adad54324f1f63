/*
 * Shows GBK category names as checkable entries in a wrapping grid of three columns. Names are
 * converted to UTF-8 for display and back to GBK in CheckedNames, so callers deal only in GBK. The
 * cell width is recomputed from the viewport on every resize and after every SetNames.
 */
#include "gateway/console/category_check_list.h"

#include <QResizeEvent>

#include "exchange/gbk.h"

namespace gateway {

CategoryCheckList::CategoryCheckList(QWidget* parent) : QListWidget(parent) {
  setObjectName("categoryList");
  // Entries flow left to right and wrap, three to a row.
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  // With selection off, entries change only through their check boxes.
  setSelectionMode(QAbstractItemView::NoSelection);
}

void CategoryCheckList::SetNames(const std::vector<std::string>& names) {
  // clear deletes the old items; each new item is owned by the list through its parent argument.
  clear();
  for (const auto& name : names) {
    auto* item = new QListWidgetItem(QString::fromStdString(exchange::ToUtf8(name)), this);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
  }
  FitColumns();
}

void CategoryCheckList::SetAllChecked(bool checked) {
  for (int i = 0; i < count(); ++i) item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

std::vector<std::string> CategoryCheckList::CheckedNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < count(); ++i)
    if (item(i)->checkState() == Qt::Checked)
      names.push_back(exchange::ToGbk(item(i)->text().toStdString()));
  return names;
}

void CategoryCheckList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  FitColumns();
}

void CategoryCheckList::FitColumns() {
  // Example: a 300-pixel viewport gives 100-pixel cells. Below 120 pixels the 40-pixel minimum
  // takes over, and fewer than three cells fit in a row. The height leaves 8 pixels over the font
  // height.
  int width = viewport()->width() / kColumns;
  setGridSize(QSize(std::max(width, 40), fontMetrics().height() + 8));
}

}  // namespace gateway
