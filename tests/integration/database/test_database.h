// Access to the private MariaDB server of the tests (scripts/mariadb-start; 127.0.0.1, port
// KELMAR_DB_PORT or 3308, root with the default password, db_localserver with the demo
// restaurant), for the tests of the database layer and of everything built on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/core/database.h"

namespace testing_support {

// Settings of the private server; `port` 0 takes KELMAR_DB_PORT or 3308.
gateway::DbSettings TestDbSettings(unsigned port = 0);

// Runs a project script (scripts/<name>) with the extra environment assignments
// ("KEY=value"); its exit status.
int RunScript(const std::string& name, const std::vector<std::string>& environment = {},
              const std::string& arguments = "");

// A test with an open connection to the private server. The gateway's tables exist (they
// are created when missing). With `rollback` (the default), everything a test writes runs
// in one transaction that is rolled back afterwards, so the demo data stays as loaded.
class DatabaseTest : public ::testing::Test {
 protected:
  explicit DatabaseTest(bool rollback = true) : rollback_(rollback) {}
  void SetUp() override;
  void TearDown() override;

  // Runs a statement written in UTF-8 (converted to GBK); fails the test when it fails.
  void Exec(const std::string& utf8_sql);
  // The first column of the first row of a statement in UTF-8, as UTF-8; "" without a row.
  std::string Value(const std::string& utf8_sql);

  gateway::Database db_;

 private:
  bool rollback_;
};

}  // namespace testing_support
