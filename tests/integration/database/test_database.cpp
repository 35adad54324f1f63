/*
 * Provides the shared helpers for the database tests: settings for the private server, a runner
 * for project scripts, and the DatabaseTest fixture. SetUp connects, creates any missing gateway
 * tables and, with rollback, opens a transaction that TearDown rolls back. Exec and Value take
 * UTF-8 statements and convert them to GBK before sending, and Value converts its result back to
 * UTF-8.
 */
#include "integration/database/test_database.h"

#include <cstdlib>

#include "exchange/gbk.h"
#include "gateway/core/schema.h"
#include "support/program_folder.h"

namespace testing_support {

gateway::DbSettings TestDbSettings(unsigned port) {
  gateway::DbSettings settings;
  settings.password = "fjordex";
  if (port == 0) {
    const char* env = std::getenv("KELMAR_DB_PORT");
    // For example, KELMAR_DB_PORT=3318 gives port 3318, while an unset or empty variable gives
    // 3308.
    port = env && *env ? static_cast<unsigned>(std::atoi(env)) : 3308;
  }
  settings.port = port;
  return settings;
}

int RunScript(const std::string& name, const std::vector<std::string>& environment,
              const std::string& arguments) {
  std::string command;
  for (const auto& assignment : environment) command += assignment + " ";
  // The assignments precede the quoted script path, so the shell sets them for that one command
  // only; output is discarded, and the raw std::system status is returned, which callers compare
  // with 0.
  command += "'" + SourceDir() + "/scripts/" + name + "' " + arguments + " >/dev/null";
  return std::system(command.c_str());
}

void DatabaseTest::SetUp() {
  ASSERT_TRUE(db_.Connect(TestDbSettings()))
      << "the private MariaDB server does not answer (start it with scripts/mariadb-start): "
      << exchange::ToUtf8(db_.last_error());
  gateway::EnsureSchema(db_);
  // The transaction starts after EnsureSchema, so the rollback undoes only what the test itself
  // wrote.
  if (rollback_) db_.Execute("start transaction");
}

void DatabaseTest::TearDown() {
  db_.SetStatementObserver(nullptr);  // tests observe into their own locals
  // connected() skips the rollback when a test has closed the connection.
  if (rollback_ && db_.connected()) db_.ExecSql("rollback");
}

void DatabaseTest::Exec(const std::string& utf8_sql) {
  ASSERT_NO_THROW(db_.Execute(exchange::G(utf8_sql))) << utf8_sql;
}

std::string DatabaseTest::Value(const std::string& utf8_sql) {
  gateway::Query query(db_);
  query.Open(exchange::G(utf8_sql));
  // Field(size_t{0}) reads by position rather than by name, so the statement may use any column
  // alias.
  return query.IsEmpty() ? std::string() : exchange::ToUtf8(query.Field(size_t{0}));
}

}  // namespace testing_support
