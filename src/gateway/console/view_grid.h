// A grid over the rows a view function returns (ViewRows): "序号" and the view's captioned
// columns, sortable by a click on a heading, with a filter field above it that keeps the
// rows holding the typed text in any column (a menu has hundreds of dishes).
#pragma once

#include <QAbstractTableModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QWidget>

#include "gateway/mapping/view_rows.h"

namespace gateway {

// The rows of a view as a table model; read-only. Numbers sort as numbers.
class ViewRowsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(ViewRows rows);
  const ViewRows& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  // The view column shown in grid column `column` ("XH" first).
  std::string Field(int column) const;
  ViewRows rows_;
};

class ViewGrid : public QWidget {
 public:
  explicit ViewGrid(QWidget* parent = nullptr);

  // Shows `rows`; the filter and the sort order stay.
  void SetRows(ViewRows rows);
  const ViewRows& rows() const { return model_.rows(); }
  // The view row of the current grid row; -1 when there is none.
  int CurrentRow() const;
  // Makes the first row whose `column` holds `value` (GBK) current; false when none does.
  bool SelectRow(std::string_view column, const std::string& value);

  QTableView* table() const { return table_; }
  QLineEdit* filter() const { return filter_; }

 private:
  ViewRowsModel model_;
  QSortFilterProxyModel proxy_;
  QTableView* table_;
  QLineEdit* filter_;
};

}  // namespace gateway
