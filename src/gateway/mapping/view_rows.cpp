// Reading a query into view rows.
#include "gateway/mapping/view_rows.h"

#include "exchange/gbk.h"
#include "gateway/core/database.h"

namespace gateway {

std::string ViewRows::Value(size_t row, std::string_view column) const {
  // A linear search with SameColumnName, where the first match wins; at() throws std::out_of_range
  // for a row past the end.
  for (size_t i = 0; i < columns.size(); ++i)
    if (SameColumnName(columns[i], column)) return rows.at(row).at(i);
  return {};
}

std::string ViewRows::Shown(size_t row, std::string_view column) const {
  std::string value = Value(row, column);
  // Only com_type and is_active are translated. A com_type other than 1 or 2, such as "3", falls
  // through unchanged, while is_active shows nothing for any value but 1.
  if (SameColumnName(column, "com_type")) {
    if (value == "1") return exchange::G("固定");
    if (value == "2") return exchange::G("可选");
  } else if (SameColumnName(column, "is_active")) {
    return value == "1" ? exchange::G("√") : std::string();
  }
  return value;
}

ViewRows ReadViewRows(Query& query, std::vector<GridColumn> grid) {
  ViewRows view;
  view.grid = std::move(grid);
  // XH takes index 0, so query column i sits at index i+1 in every row.
  view.columns.push_back("XH");
  for (size_t i = 0; i < query.ColumnCount(); ++i) view.columns.push_back(query.ColumnName(i));
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::string> row;
    row.reserve(view.columns.size());
    // The position counts from 1: the first row read gets "1" because rows is still empty.
    row.push_back(std::to_string(view.rows.size() + 1));
    for (size_t i = 0; i < query.ColumnCount(); ++i) row.push_back(query.Field(i));
    view.rows.push_back(std::move(row));
  }
  return view;
}

}  // namespace gateway
