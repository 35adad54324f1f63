/*
 * Shows ViewRows in a read-only table. ViewRowsModel exposes column 0 as the field "XH" and one
 * column for each grid entry after it. ViewGrid puts a QSortFilterProxyModel between that model
 * and the QTableView: sorting uses the model's UserRole value, and the filter field feeds the
 * proxy's fixed-string filter across all columns. Because the view works in proxy rows, CurrentRow
 * and SelectRow map between proxy and source indexes.
 */
#include "gateway/console/view_grid.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "exchange/gbk.h"
#include "exchange/qt_text.h"

namespace gateway {
namespace {

using exchange::Utf;

}  // namespace

// The reset makes the proxy and the view drop everything they held about the old rows, while the
// proxy keeps its filter string and sort column.
void ViewRowsModel::SetRows(ViewRows rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ViewRowsModel::rowCount(const QModelIndex& parent) const {
  // A table model has no children: any valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.rows.size());
}

int ViewRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.grid.size()) + 1;
}

std::string ViewRowsModel::Field(int column) const {
  // Grid column n shows the field of grid[n-1]; column 0 is always "XH".
  return column == 0 ? "XH" : rows_.grid[column - 1].field;
}

QVariant ViewRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Both roles start from the text Shown gives for the cell, passed through Utf.
  QString text = Utf(rows_.Shown(index.row(), Field(index.column())));
  if (role == Qt::DisplayRole) return text;
  if (role == Qt::UserRole) {
    // The sort key: a number when the text is one.
    bool number = false;
    // A cell like "12" becomes the number 12, so it sorts before "100"; text such as "A1" stays a
    // string.
    double value = text.toDouble(&number);
    return number ? QVariant(value) : QVariant(text);
  }
  return {};
}

QVariant ViewRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return section == 0 ? QString::fromUtf8("序号")
                      : QString::fromUtf8(rows_.grid[section - 1].caption);
}

ViewGrid::ViewGrid(QWidget* parent) : QWidget(parent) {
  proxy_.setSourceModel(&model_);
  // Sorting by UserRole is what makes numeric columns sort by value.
  proxy_.setSortRole(Qt::UserRole);
  // -1 matches the filter against every column.
  proxy_.setFilterKeyColumn(-1);
  proxy_.setFilterCaseSensitivity(Qt::CaseInsensitive);
  table_ = new QTableView(this);
  table_->setObjectName("grid");
  table_->setModel(&proxy_);
  table_->setSortingEnabled(true);
  // Starts sorted ascending by the first column, "序号".
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  filter_ = new QLineEdit(this);
  filter_->setObjectName("filter");
  filter_->setPlaceholderText(QString::fromUtf8("输入文字筛选"));
  filter_->setClearButtonEnabled(true);
  connect(filter_, &QLineEdit::textChanged, &proxy_, &QSortFilterProxyModel::setFilterFixedString);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(filter_);
  layout->addWidget(table_, 1);
}

void ViewGrid::SetRows(ViewRows rows) {
  model_.SetRows(std::move(rows));
  table_->resizeColumnsToContents();
  // Selects the first row as displayed, that is after filtering and sorting.
  if (proxy_.rowCount() > 0) table_->selectRow(0);
}

int ViewGrid::CurrentRow() const {
  QModelIndex index = table_->currentIndex();
  if (!index.isValid()) return -1;
  // Mapped back to the source, so the result indexes ViewRows rows rather than the sorted display.
  return proxy_.mapToSource(index).row();
}

bool ViewGrid::SelectRow(std::string_view column, const std::string& value) {
  const ViewRows& rows = model_.rows();
  for (size_t row = 0; row < rows.rows.size(); ++row) {
    // Compares the raw value with Value, not the text the cell shows.
    if (rows.Value(row, column) != value) continue;
    QModelIndex index = proxy_.mapFromSource(model_.index(static_cast<int>(row), 0));
    // The search stops at the first matching row even when the filter hides it; a later matching
    // row that is visible is not tried.
    if (!index.isValid()) return false;  // filtered out
    table_->selectRow(index.row());
    table_->setCurrentIndex(index);
    return true;
  }
  return false;
}

}  // namespace gateway
