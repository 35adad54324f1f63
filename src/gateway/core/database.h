// The gateway's one connection to the local database db_localserver (MariaDB Connector/C,
// GBK connection character set), statements whose values this layer escapes, and query
// results read by column name as GBK text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct st_mysql MYSQL;
typedef struct st_mysql_res MYSQL_RES;

namespace gateway {

struct Config;

// A failed statement or a lost connection. The message is GBK text (the server's message
// arrives in the connection's character set).
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, unsigned code = 0)
      : std::runtime_error(message), code_(code) {}
  // The client or server error number; 0 for errors of this layer.
  unsigned code() const { return code_; }

 private:
  unsigned code_;
};

struct DbSettings {
  std::string host = "127.0.0.1";
  unsigned port = 3308;
  std::string user = "root";
  std::string password;  // never logged
  std::string database = "db_localserver";
  // A dead or unreachable server must not freeze the gateway's only thread.
  unsigned connect_timeout_s = 5;
  unsigned read_timeout_s = 10;
  unsigned write_timeout_s = 10;
};

// True when `error` took the work of an open transaction with it: the connection is gone,
// the server rolled the transaction back (deadlock, lock wait time-out) or the statement was
// interrupted. Work that passes over a statement the server merely refused (a bad value)
// must stop on such an error instead of going on without its earlier statements.
bool EndsTransaction(const DatabaseError& error);

// ServerIP, ServerName and ServerPassword of the configuration; port 3308, db_localserver.
DbSettings DbSettingsFrom(const Config& config);

// A statement. Built from a pattern alone it is sent exactly as written. Built with values,
// each "{}" of the pattern takes the next value as text, escaped for the connection's
// character set: the place must stand between single quotes ('{}'). Each "{#}" takes a
// number (digits with an optional sign and decimal part), written bare. A value that does
// not fit its place makes the statement fail with DatabaseError before anything is sent.
class Sql {
 public:
  Sql(const char* pattern) : pattern_(pattern) {}             // NOLINT: a fixed statement
  Sql(std::string pattern) : pattern_(std::move(pattern)) {}  // NOLINT: a fixed statement
  Sql(std::string pattern, std::initializer_list<std::string_view> values);
  Sql(std::string pattern, std::vector<std::string> values)
      : pattern_(std::move(pattern)), values_(std::move(values)) {}

  const std::string& pattern() const { return pattern_; }
  const std::vector<std::string>& values() const { return values_; }

 private:
  std::string pattern_;
  std::vector<std::string> values_;
};

class Query;

// The connection. One per process, used on the gateway's thread only. When a statement
// fails because the server went away (restart, network cut, idle time-out), the connection
// is opened again once, with the GBK character set, and the statement is sent again; when
// that fails too, the statement fails.
class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the connection (closing an open one first). False on any error; the reason is
  // kept in last_error() and not reported.
  bool Connect(const DbSettings& settings);
  // Closes the connection; no statement reconnects after this.
  void Close();
  bool connected() const { return mysql_ != nullptr; }
  // The last client or server error message (GBK); never contains the password.
  const std::string& last_error() const { return last_error_; }
  // The client or server error number of last_error(); 0 for errors of this layer.
  unsigned last_error_code() const { return last_error_code_; }

  // The statement text of `sql` for this connection. Throws DatabaseError when there is
  // no connection or a value does not fit its place.
  std::string Text(const Sql& sql) const;

  // Runs a statement and discards any result. Throws DatabaseError.
  void Execute(const Sql& sql);

  // The shared query: closes it, runs `sql` on it (first row current). False on any error,
  // the shared query then closed.
  bool OpenQuery(const Sql& sql);
  Query& query() { return *shared_query_; }
  // Runs `sql` as the statement object; false on any error.
  bool ExecSql(const Sql& sql);
  // Whether `table_name` has columns in db_localserver (runs on the shared query). Throws
  // DatabaseError when the statement fails.
  bool TableExists(std::string_view table_name);
  // Rows changed by the last statement that returned no result set.
  uint64_t affected_rows() const { return affected_rows_; }

  // Begins a transaction; inside a transaction already open on the connection, a savepoint,
  // so the enclosing work keeps the last word. While one is open a lost connection is not
  // opened again: the work done in it is gone, so the statement fails instead of going on
  // outside it. Throws DatabaseError.
  void Begin();
  // Ends the innermost Begin, keeping its work. Throws DatabaseError; the level is then
  // ended and its work undone.
  void Commit();
  // Ends the innermost Begin, undoing its work. Never throws.
  void Rollback();

  // Takes the server's named lock `name` of this database (the name is prefixed with the
  // database's name, so gateways of other databases on the server never meet), waiting up
  // to `wait` while another connection holds it; false when it was not had in that time.
  // The server waits in slices shorter than the read time-out. Taken again by the same
  // connection, it nests. While a lock is held a lost connection is not opened again: the
  // server released the lock with it. Throws DatabaseError.
  bool GetLock(std::string_view name, std::chrono::seconds wait);
  // Releases one GetLock of `name`. Never throws.
  void ReleaseLock(std::string_view name);

  // Called with the text of every statement just before it is sent (tests, tracing).
  void SetStatementObserver(std::function<void(const std::string&)> observer) {
    observer_ = std::move(observer);
  }

 private:
  friend class Query;
  // Sends `sql`, reconnecting once when the server went away; the stored result (null for
  // statements without one). Throws DatabaseError.
  MYSQL_RES* Run(const Sql& sql);
  bool Open();
  void Drop();

  MYSQL* mysql_ = nullptr;
  DbSettings settings_;
  bool may_reconnect_ = false;
  std::string last_error_;
  unsigned last_error_code_ = 0;
  uint64_t affected_rows_ = 0;
  // One entry per open Begin: true for a savepoint, false for the transaction itself.
  std::vector<bool> transaction_levels_;
  // Named locks held (GetLock without ReleaseLock).
  int held_locks_ = 0;
  std::function<void(const std::string&)> observer_;
  std::unique_ptr<Query> shared_query_;
};

// Work that is kept whole or not at all: begins on construction, and rolls back on
// destruction unless Commit ran.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { db_.Begin(); }
  ~Transaction() {
    if (!done_) db_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    done_ = true;  // a Commit that fails has ended the level already
    db_.Commit();
  }

 private:
  Database& db_;
  bool done_ = false;
};

// True when two column names are the same without regard to ASCII letter case, as the
// server compares them.
bool SameColumnName(std::string_view a, std::string_view b);

// The operator's message (GBK) for a ConnectLocalDb that failed: the start-up text, the
// server and user that were tried and the server's own error; never the password. When the
// server refused the login and the password holds non-ASCII bytes, it adds that they went
// as GBK and what to do where the server's password was set in another encoding.
std::string ConnectFailureMessage(const Config& config, const Database& db);

// Opens `db` with the settings of the configuration (ConnectLocalDb).
bool ConnectLocalDb(Database& db, const Config& config);

// A result set on the connection, read row by row; values are GBK text, NULL reads as
// empty text. Opening it again or closing it drops the previous result.
class Query {
 public:
  explicit Query(Database& db) : db_(db) {}
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Runs `sql` and keeps its rows; the first row is current. Throws DatabaseError; the
  // query is closed then.
  void Open(const Sql& sql);
  void Close();
  bool active() const { return result_ != nullptr; }

  size_t RowCount() const { return row_count_; }
  bool IsEmpty() const { return row_count_ == 0; }
  // True when the current position is past the last row (or there is no row).
  bool Eof() const { return row_ >= row_count_; }
  void First() { Seek(0); }
  void Last() { Seek(row_count_ == 0 ? 0 : row_count_ - 1); }
  void Next() { Seek(row_ + 1); }

  size_t ColumnCount() const { return columns_.size(); }
  const std::string& ColumnName(size_t index) const { return columns_.at(index); }
  // Index of a column by name (ASCII case ignored), or -1.
  int ColumnIndex(std::string_view name) const;
  // The value of a column of the current row. Throws DatabaseError when the column does not
  // exist or no row is current.
  std::string Field(std::string_view name) const;
  std::string Field(size_t index) const;
  bool IsNull(std::string_view name) const;

 private:
  void Seek(size_t row);
  const char* Cell(size_t index, size_t* length) const;

  Database& db_;
  MYSQL_RES* result_ = nullptr;
  std::vector<std::string> columns_;
  size_t row_count_ = 0;
  size_t row_ = 0;
  char** current_ = nullptr;
  unsigned long* lengths_ = nullptr;
};

}  // namespace gateway
