/*
 * Wraps one MariaDB client connection that speaks GBK. Database builds statement text from Sql
 * patterns, runs it with at most one guarded reconnection, and tracks transaction levels and named
 * locks, either of which rules out reconnecting. Query holds one stored result set and reads its
 * cells by case-insensitive column name. Database owns a shared Query used by OpenQuery and
 * TableExists, and Connect, Close and the destructor close it before dropping the handle. The last
 * few free functions turn a Config into connection settings and a failure message.
 */
#include "gateway/core/database.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "exchange/gbk.h"
#include "gateway/core/config.h"

namespace gateway {
namespace {

constexpr const char* kCharset = "gbk";

// Errors after which the connection is gone and a new one may succeed.
bool ServerWentAway(unsigned code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
      return true;
    default:
      return false;
  }
}

// Accepts an optional sign, at least one digit and, after a '.', at least one more digit: "-12"
// and "+3.5" pass; "1.", ".5", "1e3" and "" fail.
bool IsNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
    if (fraction == 0) return false;
  }
  return i == text.size();
}

}  // namespace

// True for a deadlock, a lock wait time-out, an interrupted query, and every error ServerWentAway
// accepts.
bool EndsTransaction(const DatabaseError& error) {
  switch (error.code()) {
    case ER_LOCK_DEADLOCK:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_QUERY_INTERRUPTED:
      return true;
    default:
      return ServerWentAway(error.code());
  }
}

DbSettings DbSettingsFrom(const Config& config) {
  DbSettings settings;
  settings.host = config.server_ip;
  settings.user = config.server_name;
  settings.password = config.server_password;
  return settings;
}

Sql::Sql(std::string pattern, std::initializer_list<std::string_view> values)
    : pattern_(std::move(pattern)) {
  values_.reserve(values.size());
  for (auto value : values) values_.emplace_back(value);
}

// shared_query_ keeps a reference to this Database; call_once runs the library initialisation once
// per process, even with several threads.
Database::Database() : shared_query_(std::make_unique<Query>(*this)) {
  static std::once_flag library_init;
  std::call_once(library_init, [] { mysql_library_init(0, nullptr, nullptr); });
}

Database::~Database() {
  // The shared query's result is freed before the connection it came from is closed.
  shared_query_.reset();
  Drop();
}

bool Database::Connect(const DbSettings& settings) {
  shared_query_->Close();
  Drop();
  settings_ = settings;
  // may_reconnect_ becomes true only through a successful Connect, and Close clears it; Run
  // reopens a lost handle only while it is true.
  may_reconnect_ = Open();
  return may_reconnect_;
}

void Database::Close() {
  shared_query_->Close();
  Drop();
  may_reconnect_ = false;
}

void Database::Drop() {
  if (mysql_) mysql_close(mysql_);
  mysql_ = nullptr;
  // Dropping the handle forgets transaction levels and held locks, because the server ends both
  // with the session.
  transaction_levels_.clear();
  held_locks_ = 0;
}

// A new handle with the character set and time-outs set before the connection is made, so
// that escaping and every text on the connection follow GBK from the first byte.
bool Database::Open() {
  Drop();
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) {
    last_error_ = "out of memory";
    last_error_code_ = CR_OUT_OF_MEMORY;
    return false;
  }
  unsigned protocol = MYSQL_PROTOCOL_TCP;  // also for "localhost": the server listens on its port
  my_bool no = 0;
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, kCharset);
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  // The library's own reconnection is off; Run reopens the connection itself, and only when no
  // transaction or lock would be lost.
  mysql_optionsv(mysql, MYSQL_OPT_RECONNECT, &no);
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &settings_.connect_timeout_s);
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &settings_.read_timeout_s);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &settings_.write_timeout_s);
  if (!mysql_real_connect(mysql, settings_.host.c_str(), settings_.user.c_str(),
                          settings_.password.c_str(), settings_.database.c_str(), settings_.port,
                          nullptr, 0)) {
    last_error_ = mysql_error(mysql);
    last_error_code_ = mysql_errno(mysql);
    mysql_close(mysql);
    return false;
  }
  mysql_ = mysql;
  return true;
}

// Replaces each "{}" with an escaped text value and each "{#}" with a checked number, in order.
// Example: Sql("name='{}' and n={#}", {"O'k", "3"}) gives name='O\'k' and n=3.
std::string Database::Text(const Sql& sql) const {
  // Escaping depends on the connection's character set, so no text is built without a handle.
  if (!mysql_) throw DatabaseError("no database connection", CR_SERVER_GONE_ERROR);
  const std::string& pattern = sql.pattern();
  const auto& values = sql.values();
  if (values.empty()) return pattern;
  std::string text;
  text.reserve(pattern.size() + 16 * values.size());
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // "{#}" never matches "{}", because its second character differs.
    bool text_place = pattern.compare(i, 2, "{}") == 0;
    bool number_place = pattern.compare(i, 3, "{#}") == 0;
    if (!text_place && !number_place) {
      text += pattern[i];
      continue;
    }
    if (next >= values.size())
      throw DatabaseError("statement has more places than values: " + pattern);
    const std::string& value = values[next++];
    if (text_place) {
      // A text place must be written as '{}' in the pattern; the quotes stay in the text around
      // the escaped value.
      if (i == 0 || pattern[i - 1] != '\'' || pattern.compare(i + 2, 1, "'") != 0)
        throw DatabaseError("a text value must stand between quotes: " + pattern);
      // Escaping at most doubles each byte, plus the terminating zero.
      std::string escaped(value.size() * 2 + 1, '\0');
      unsigned long length =
          mysql_real_escape_string(mysql_, escaped.data(), value.data(), value.size());
      if (length == static_cast<unsigned long>(-1)) throw DatabaseError("value cannot be escaped");
      text.append(escaped.data(), length);
      // Skips the rest of the place; the loop's ++i skips its last character ("{}" advances 2 in
      // all, "{#}" advances 3).
      i += 1;
    } else {
      if (!IsNumber(value)) throw DatabaseError("not a number: '" + value + "'");
      text += value;
      i += 2;
    }
  }
  if (next != values.size())
    throw DatabaseError("statement has fewer places than values: " + pattern);
  return text;
}

MYSQL_RES* Database::Run(const Sql& sql) {
  // attempt 0 is the first try; the statement is retried at most once after reopening.
  for (int attempt = 0;; ++attempt) {
    if (!mysql_) {
      // A reconnection that failed earlier leaves no handle; the next statement tries once.
      if (attempt > 0 || !may_reconnect_)
        throw DatabaseError("no database connection", CR_SERVER_GONE_ERROR);
      if (!Open()) throw DatabaseError(last_error_, CR_SERVER_GONE_ERROR);
      // A statement sent on a connection reopened here counts as the retry, so its failure is not
      // retried again.
      attempt = 1;
    }
    std::string text = Text(sql);
    if (observer_) observer_(text);
    auto started = std::chrono::steady_clock::now();
    if (mysql_real_query(mysql_, text.data(), text.size()) == 0) {
      MYSQL_RES* result = mysql_store_result(mysql_);
      // Affected rows are recorded only for statements that return no result set.
      if (!result && mysql_field_count(mysql_) == 0)
        affected_rows_ = static_cast<uint64_t>(mysql_affected_rows(mysql_));
      // A null result while the statement has fields means storing the result failed, so control
      // falls through to the error handling.
      if (result || mysql_field_count(mysql_) == 0) return result;
    }
    unsigned code = mysql_errno(mysql_);
    last_error_ = mysql_error(mysql_);
    last_error_code_ = code;
    // A server that let the read time-out pass would make the handheld wait twice as long
    // for the same result: only a connection that broke off quickly is opened again.
    bool timed_out = std::chrono::steady_clock::now() - started >=
                     std::chrono::seconds(settings_.read_timeout_s);
    // Reopens only on the first attempt, after a successful Connect, with no transaction level or
    // lock held (they would be lost without notice), for a lost-connection error that did not take
    // the full read time-out.
    if (attempt == 0 && may_reconnect_ && transaction_levels_.empty() && held_locks_ == 0 &&
        ServerWentAway(code) && !timed_out) {
      // continue sends the same statement again on the new connection.
      if (Open()) continue;
      throw DatabaseError(last_error_, code);
    }
    throw DatabaseError(last_error_, code);
  }
}

void Database::Execute(const Sql& sql) {
  if (MYSQL_RES* result = Run(sql)) mysql_free_result(result);
}

bool Database::OpenQuery(const Sql& sql) {
  try {
    shared_query_->Open(sql);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Database::ExecSql(const Sql& sql) {
  try {
    Execute(sql);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void Database::Begin() {
  if (!mysql_) {
    // With no handle, Execute goes through Run, which reopens or throws; a fresh connection has no
    // open transaction, so this level is a plain one.
    Execute("start transaction");  // opens the connection again or fails
    transaction_levels_.push_back(false);
    return;
  }
  // A transaction already open on the server, even one not started through Begin, also makes this
  // level a savepoint.
  bool nested = !transaction_levels_.empty() || (mysql_->server_status & SERVER_STATUS_IN_TRANS);
  if (nested) {
    // Savepoints are numbered by depth: with one level held, this one is kelmar_1, and Commit and
    // Rollback compute the same number as size minus one after the push.
    Execute("savepoint kelmar_" + std::to_string(transaction_levels_.size()));
  } else {
    Execute("start transaction");
  }
  transaction_levels_.push_back(nested);
}

void Database::Commit() {
  if (transaction_levels_.empty()) throw DatabaseError("commit without a transaction");
  bool savepoint = transaction_levels_.back();
  size_t level = transaction_levels_.size() - 1;
  try {
    // Sent while the level is still open: a connection lost meanwhile took the work with it,
    // and is not opened again just to "commit" nothing there.
    Execute(savepoint ? "release savepoint kelmar_" + std::to_string(level)
                      : std::string("commit"));
  } catch (const DatabaseError&) {
    // A failed commit or release rolls back this level and rethrows.
    Rollback();
    throw;
  }
  transaction_levels_.pop_back();
}

void Database::Rollback() {
  if (transaction_levels_.empty()) return;
  bool savepoint = transaction_levels_.back();
  size_t level = transaction_levels_.size() - 1;
  // The level is popped before the statement is sent, and ExecSql swallows any failure, so the
  // levels stay consistent even when the rollback itself fails.
  transaction_levels_.pop_back();
  ExecSql(savepoint ? "rollback to savepoint kelmar_" + std::to_string(level)
                    : std::string("rollback"));
}

bool Database::GetLock(std::string_view name, std::chrono::seconds wait) {
  // One GET_LOCK may not outlast the read time-out, or the client would give up on it.
  const int64_t slice = std::max<int64_t>(1, static_cast<int64_t>(settings_.read_timeout_s) / 2);
  // A wait of 0 or less makes exactly one GET_LOCK with time-out 0 and returns false when that
  // does not get the lock.
  int64_t left = std::max<int64_t>(0, wait.count());
  Query got(*this);
  for (;;) {
    int64_t now = std::min(left, slice);
    // The lock name is prefixed with the current database's name, so databases on one server do
    // not share lock names.
    got.Open(Sql("select get_lock(concat(database(),'.','{}'),{#}) as got",
                 {name, std::to_string(now)}));
    // GET_LOCK returns NULL on an error, which is thrown rather than treated as a time-out.
    if (got.IsNull("got")) throw DatabaseError("get_lock failed: " + std::string(name));
    if (got.Field("got") == "1") {
      // While held_locks_ is above zero, Run does not reconnect.
      ++held_locks_;
      return true;
    }
    left -= now;
    if (left <= 0) return false;
  }
}

void Database::ReleaseLock(std::string_view name) {
  ExecSql(Sql("do release_lock(concat(database(),'.','{}'))", {name}));
  // The count falls even when the release failed, and never goes below zero.
  if (held_locks_ > 0) --held_locks_;
}

bool Database::TableExists(std::string_view table_name) {
  // Counts the columns the table has in schema db_localserver, whatever database the connection
  // uses; errors from Open propagate as exceptions.
  shared_query_->Open(
      Sql(" select count(*) as cnt from information_schema.columns where table_schema = "
          "'db_localserver'  and "
          "table_name='{}'",
          {table_name}));
  std::string count = shared_query_->Field("cnt");
  // An empty count gives false.
  return !count.empty() && std::stoll(count) > 0;
}

// Folds only ASCII letters; any other byte must match exactly.
bool SameColumnName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Host, port and user come from Config and the DbSettings defaults, not from the live connection.
std::string ConnectFailureMessage(const Config& config, const Database& db) {
  const DbSettings tried = DbSettingsFrom(config);
  std::string message = exchange::G("本地数据库连接失败! ") + tried.host + ":" +
                        std::to_string(tried.port) + exchange::G(" 用户 ") + tried.user +
                        exchange::G("，原因：") + db.last_error();
  // The server compares the bytes the client sends: a password set from a UTF-8 session
  // is other bytes than the same characters in GBK, and the refusal alone does not say so.
  const bool non_ascii = std::any_of(tried.password.begin(), tried.password.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // The hint is added only for an access-denied error when the password holds a byte of 0x80 or
  // above.
  if (db.last_error_code() == ER_ACCESS_DENIED_ERROR && non_ascii)
    message += exchange::G(
        "。密码含非ASCII字符，已按GBK编码（配置文件KelmarHand.ini的编码）发送；若数据库中该用户"
        "的密码是用其他编码（如UTF-8）设置的，服务器收到的字节不同，请在以GBK连接的客户端中重设"
        "该密码（mysql --default-character-set=gbk，再 ALTER USER ... IDENTIFIED BY ...），"
        "或改用只含ASCII字符的密码");
  return message;
}

bool ConnectLocalDb(Database& db, const Config& config) {
  return db.Connect(DbSettingsFrom(config));
}

Query::~Query() {
  Close();
}

// Frees any earlier result, then stores the whole result on the client; a statement with no result
// set, such as an update, throws.
void Query::Open(const Sql& sql) {
  Close();
  MYSQL_RES* result = db_.Run(sql);
  if (!result) throw DatabaseError("statement returned no result set");
  result_ = result;
  row_count_ = static_cast<size_t>(mysql_num_rows(result));
  unsigned count = mysql_num_fields(result);
  MYSQL_FIELD* fields = mysql_fetch_fields(result);
  columns_.reserve(count);
  // Names are kept in field order, so ColumnIndex returns the first column that matches.
  for (unsigned i = 0; i < count; ++i) columns_.emplace_back(fields[i].name, fields[i].name_length);
  Seek(0);
}

void Query::Close() {
  if (result_) mysql_free_result(result_);
  result_ = nullptr;
  columns_.clear();
  row_count_ = 0;
  row_ = 0;
  current_ = nullptr;
  lengths_ = nullptr;
}

void Query::Seek(size_t row) {
  // The client keeps the rows as a list: seeking walks it from the start, so a read from
  // the first row to the last only fetches the next one, or it would grow with the square
  // of the rows.
  const bool next = current_ && row == row_ + 1;
  row_ = row;
  current_ = nullptr;
  lengths_ = nullptr;
  // A row past the end leaves no current row, and Cell then throws.
  if (!result_ || row_ >= row_count_) return;
  if (!next) mysql_data_seek(result_, row_);
  current_ = mysql_fetch_row(result_);
  lengths_ = mysql_fetch_lengths(result_);
}

int Query::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (SameColumnName(columns_[i], name)) return static_cast<int>(i);
  return -1;
}

const char* Query::Cell(size_t index, size_t* length) const {
  if (!current_) throw DatabaseError("no current row");
  if (index >= columns_.size()) throw DatabaseError("no such column");
  *length = lengths_[index];
  return current_[index];
}

std::string Query::Field(size_t index) const {
  size_t length = 0;
  const char* cell = Cell(index, &length);
  // A NULL cell reads as an empty string; IsNull tells the two apart.
  return cell ? std::string(cell, length) : std::string();
}

std::string Query::Field(std::string_view name) const {
  int index = ColumnIndex(name);
  if (index < 0) throw DatabaseError("no column " + std::string(name));
  return Field(static_cast<size_t>(index));
}

bool Query::IsNull(std::string_view name) const {
  int index = ColumnIndex(name);
  if (index < 0) throw DatabaseError("no column " + std::string(name));
  size_t length = 0;
  return Cell(static_cast<size_t>(index), &length) == nullptr;
}

}  // namespace gateway
