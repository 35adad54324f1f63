// possim's MariaDB access through Connector/C.
#include "db.h"

#include <mysql.h>

#include <utility>

namespace possim {

const std::string& Row::operator[](const std::string& column) const {
  static const std::string kEmpty;
  auto found = values_.find(column);
  if (found == values_.end()) throw DbError("no column " + column + " in the result");
  // kEmpty is function-static, so the returned reference for a NULL column outlives the row.
  return found->second ? *found->second : kEmpty;
}

bool Row::IsNull(const std::string& column) const {
  auto found = values_.find(column);
  // Unlike operator[], a column the statement did not select counts as NULL instead of throwing.
  return found == values_.end() || !found->second;
}

Db::Db(DbSettings settings) : settings_(std::move(settings)) {}

Db::~Db() {
  if (mysql_ != nullptr) mysql_close(mysql_);
}

// A live connection is kept when the ping succeeds; otherwise it is closed first, so when the new
// attempt fails mysql_ is left null.
void Db::Connect() {
  if (mysql_ != nullptr) {
    if (mysql_ping(mysql_) == 0) return;
    mysql_close(mysql_);
    mysql_ = nullptr;
  }
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) throw DbError("mysql_init failed");
  // Connect waits at most 5 s and reads and writes 30 s, so a hung server surfaces as DbError
  // instead of blocking.
  unsigned timeout = 5;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  unsigned io_timeout = 30;
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &io_timeout);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &io_timeout);
  // The connection's character set is also the one mysql_real_escape_string in Render escapes for.
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(mysql, settings_.host.c_str(), settings_.user.c_str(),
                         settings_.password.c_str(), settings_.database.c_str(), settings_.port,
                         nullptr, 0) == nullptr) {
    std::string message = mysql_error(mysql);
    mysql_close(mysql);
    throw DbError("cannot connect to " + settings_.host + ":" + std::to_string(settings_.port) +
                  ": " + message);
  }
  mysql_ = mysql;
}

// Every '?' in the pattern takes the next value, even one inside a quoted literal; for "a = ? OR b
// = ?" with {"x", nullopt} the text is "a = 'x' OR b = NULL".
std::string Db::Render(const Sql& sql) {
  std::string text;
  size_t next = 0;
  for (char c : sql.pattern) {
    if (c != '?') {
      text += c;
      continue;
    }
    if (next >= sql.values.size()) throw DbError("too few values for: " + sql.pattern);
    const auto& value = sql.values[next++];
    if (!value) {
      text += "NULL";
      continue;
    }
    // Twice the input plus one is the escape function's worst case (every byte escaped, plus a
    // terminator); the buffer is then cut to the returned length.
    std::string escaped(value->size() * 2 + 1, '\0');
    unsigned long length =
        mysql_real_escape_string(mysql_, escaped.data(), value->data(), value->size());
    escaped.resize(length);
    text += '\'' + escaped + '\'';
  }
  // Leftover values fail as well, so a mismatch in either direction stops before anything is sent.
  if (next != sql.values.size()) throw DbError("too many values for: " + sql.pattern);
  return text;
}

void Db::Run(const std::string& text) {
  // Only the first 200 characters of the statement go into the error text.
  if (mysql_real_query(mysql_, text.data(), text.size()) != 0)
    throw DbError(std::string(mysql_error(mysql_)) + " in: " + text.substr(0, 200));
}

Rows Db::Query(const Sql& sql) {
  Run(Render(sql));
  MYSQL_RES* result = mysql_store_result(mysql_);
  Rows rows;
  // A null result is normal for statements without a result set (field count 0, empty Rows);
  // otherwise it is an error.
  if (result == nullptr) {
    if (mysql_field_count(mysql_) != 0) throw DbError(mysql_error(mysql_));
    return rows;
  }
  unsigned columns = mysql_num_fields(result);
  MYSQL_FIELD* fields = mysql_fetch_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    unsigned long* lengths = mysql_fetch_lengths(result);
    // Columns are keyed by name, so a later column with the same name overwrites an earlier one;
    // queries therefore alias columns such as "found" or "live".
    std::map<std::string, std::optional<std::string>> values;
    for (unsigned i = 0; i < columns; ++i) {
      if (row[i] == nullptr)
        values[fields[i].name] = std::nullopt;
      else
        values[fields[i].name] = std::string(row[i], lengths[i]);
    }
    rows.emplace_back(std::move(values));
  }
  mysql_free_result(result);
  return rows;
}

unsigned long long Db::Exec(const Sql& sql) {
  Run(Render(sql));
  return mysql_affected_rows(mysql_);
}

unsigned long long Db::LastInsertId() const {
  // The id is that of the last insert on this connection.
  return mysql_insert_id(mysql_);
}

bool Db::TableExists(const std::string& table) {
  return !Query({"SELECT 1 AS found FROM information_schema.tables WHERE table_schema = DATABASE() "
                 "AND table_name = ?",
                 {table}})
              .empty();
}

void Db::Rollback() noexcept {
  // The result is ignored and nothing throws, so the Transaction destructor can call this during
  // unwinding.
  if (mysql_ != nullptr) mysql_real_query(mysql_, "ROLLBACK", 8);
}

}  // namespace possim
