// The rows of a console view as plain data: every column of the result with the computed
// position XH (caption "序号", counted from 1) first, and the columns the console's grid
// shows with their captions. The command line prints the same rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gateway {

class Query;

// A column the grid shows: the result column and its caption (UTF-8).
struct GridColumn {
  const char* field;
  const char* caption;
};

struct ViewRows {
  std::vector<std::string> columns;            // "XH", then the result's columns
  std::vector<std::vector<std::string>> rows;  // GBK text, NULL as empty text
  std::vector<GridColumn> grid;                // without XH, which the grid shows first

  // The value of `column` in row `row`; empty text for a column the view lacks.
  std::string Value(size_t row, std::string_view column) const;
  // The value as the grid shows it: com_type 1 "固定" and 2 "可选", is_active 1 "√" (GBK).
  std::string Shown(size_t row, std::string_view column) const;
};

// Reads every row of an open query, numbering them from 1.
ViewRows ReadViewRows(Query& query, std::vector<GridColumn> grid);

}  // namespace gateway
