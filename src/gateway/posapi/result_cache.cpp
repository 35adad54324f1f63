/*
 * Runs each distinct read statement of a request once and serves repeats from a map keyed by the
 * statement's pattern and values. Open copies every column name and row out of a Query into a
 * Rows, and Rows::Field later finds a column by a case-insensitive name match.
 */
#include "gateway/posapi/result_cache.h"

#include <strings.h>

namespace gateway {
namespace {

// The pattern and each value with its length before it, so no two statements share a key.
std::string Key(const Sql& sql) {
  // Length prefixes keep keys apart: values {"ab","c"} give "2:ab1:c" while {"a","bc"} give
  // "1:a2:bc", so values that join to the same text still get different keys.
  std::string key = std::to_string(sql.pattern().size()) + ':' + sql.pattern();
  for (const auto& value : sql.values()) key += std::to_string(value.size()) + ':' + value;
  return key;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const std::string& Rows::Field(size_t row, std::string_view column) const {
  // The row is checked before the column, so an empty result reports "no current row" even for a
  // column name that does not exist.
  if (row >= values_.size()) throw DatabaseError("no current row");
  for (size_t i = 0; i < columns_.size(); ++i)
    if (SameName(columns_[i], column)) return values_[row][i];
  throw DatabaseError("no column " + std::string(column));
}

const Rows& ResultCache::Open(const Sql& sql) {
  std::string key = Key(sql);
  auto found = results_.find(key);
  if (found != results_.end()) return found->second;
  Query query(db_);
  query.Open(sql);
  Rows rows;
  for (size_t i = 0; i < query.ColumnCount(); ++i) rows.columns_.push_back(query.ColumnName(i));
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::string> row;
    row.reserve(rows.columns_.size());
    for (size_t i = 0; i < rows.columns_.size(); ++i) row.push_back(query.Field(i));
    rows.values_.push_back(std::move(row));
  }
  // The entry is added only after every row has been read, so a statement that throws in Open or
  // in the loop leaves no entry and runs again on the next call.
  return results_.emplace(std::move(key), std::move(rows)).first->second;
}

}  // namespace gateway
