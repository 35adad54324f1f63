// possim's connection to the POS database: statements with escaped values, rows read by
// column name, one transaction per operation.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct st_mysql MYSQL;

namespace possim {

struct DbSettings {
  std::string host = "127.0.0.1";
  unsigned port = 3308;
  std::string user = "root";
  std::string password = "fjordex";  // never printed
  std::string database = "db_localserver";
};

// A statement that failed or a connection that could not be made.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One result row; a NULL column reads as the empty text.
class Row {
 public:
  explicit Row(std::map<std::string, std::optional<std::string>> values)
      : values_(std::move(values)) {}
  // The column's text; throws DbError for a column the statement did not select.
  const std::string& operator[](const std::string& column) const;
  bool IsNull(const std::string& column) const;

 private:
  std::map<std::string, std::optional<std::string>> values_;
};

using Rows = std::vector<Row>;

// A statement pattern whose "?" marks are replaced, in order, by the values quoted and
// escaped for the connection (mysql_real_escape_string). A std::nullopt value is NULL.
struct Sql {
  std::string pattern;
  std::vector<std::optional<std::string>> values;
};

// Not thread-safe: the server serialises every use (see PosServer).
class Db {
 public:
  explicit Db(DbSettings settings);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Connects, or reconnects after a lost connection; throws DbError.
  void Connect();
  Rows Query(const Sql& sql);
  // Returns the number of affected rows.
  unsigned long long Exec(const Sql& sql);
  unsigned long long LastInsertId() const;
  bool TableExists(const std::string& table);

  void Begin() { Exec({"START TRANSACTION", {}}); }
  void Commit() { Exec({"COMMIT", {}}); }
  void Rollback() noexcept;

 private:
  std::string Render(const Sql& sql);
  void Run(const std::string& text);

  DbSettings settings_;
  MYSQL* mysql_ = nullptr;
};

// Commits when Commit() is called, rolls back otherwise (a refusal or an error).
class Transaction {
 public:
  explicit Transaction(Db& db) : db_(db) { db_.Begin(); }
  ~Transaction() {
    if (!done_) db_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    db_.Commit();
    done_ = true;
  }

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace possim
