// The statements of one request, each run once: an order names the same dish, practice
// codes and set-meal items on many lines, and every repeat would cost a round trip to the
// database for rows that cannot have changed within the request.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/core/database.h"

namespace gateway {

// The rows of one statement, copied out of its result (GBK text, NULL as empty text).
class Rows {
 public:
  size_t size() const { return values_.size(); }
  bool IsEmpty() const { return values_.empty(); }
  // The value of `column` (ASCII case ignored) in row `row`. Throws DatabaseError when the
  // column does not exist or there is no such row.
  const std::string& Field(size_t row, std::string_view column) const;

 private:
  friend class ResultCache;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> values_;
};

// One row of a Rows.
class RowView {
 public:
  RowView(const Rows& rows, size_t row) : rows_(&rows), row_(row) {}
  const std::string& Field(std::string_view column) const { return rows_->Field(row_, column); }

 private:
  const Rows* rows_;
  size_t row_;
};

// Results of one request, keyed by the exact statement pattern and its values. Only for
// statements that read tables the request itself does not change.
class ResultCache {
 public:
  explicit ResultCache(Database& db) : db_(db) {}
  ResultCache(const ResultCache&) = delete;
  ResultCache& operator=(const ResultCache&) = delete;

  Database& db() { return db_; }
  // The rows of `sql`, run on the first call for its text and values. Throws
  // DatabaseError when the statement fails (nothing is kept then).
  const Rows& Open(const Sql& sql);

 private:
  Database& db_;
  std::map<std::string, Rows, std::less<>> results_;
};

}  // namespace gateway
