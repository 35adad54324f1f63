// The schema bootstrap: missing gateway tables are created in order with their exact
// definition, existing ones are left alone, and lookups on a missing table raise.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "gateway/core/schema.h"
#include "gateway/mapping/lookups.h"
#include "integration/database/test_database.h"
#include "support/program_folder.h"

namespace {

using gateway::DatabaseError;
using gateway::GatewayTableNames;

class SchemaTest : public testing_support::DatabaseTest {
 protected:
  SchemaTest() : DatabaseTest(false) {}

  void DropAllBut(const std::string& kept) {
    for (const auto& name : GatewayTableNames())
      if (name != kept) Exec("drop table if exists " + name);
  }

  std::vector<std::string> CreateStatementsOfEnsureSchema() {
    std::vector<std::string> creates;
    db_.SetStatementObserver([&](const std::string& text) {
      if (text.rfind(" CREATE TABLE ", 0) == 0) creates.push_back(text);
    });
    gateway::EnsureSchema(db_);
    db_.SetStatementObserver(nullptr);
    return creates;
  }

  static std::string Golden(const std::string& table) {
    std::ifstream file(testing_support::SourceDir() + "/tests/integration/database/golden/" +
                       table + ".sql");
    std::stringstream text;
    text << file.rdbuf();
    std::string content = text.str();
    while (!content.empty() && content.back() == '\n') content.pop_back();
    return content;
  }
};

TEST_F(SchemaTest, CreatesOnlyTheMissingTablesInOrder) {
  Exec("insert into tbl_handzr_code(group_type,group_oldid,handzr_code) values('GD',99,'kept')");
  DropAllBut("tbl_handzr_code");

  std::vector<std::string> creates = CreateStatementsOfEnsureSchema();
  ASSERT_EQ(creates.size(), 3u);
  EXPECT_EQ(creates[0], gateway::CreateTableStatement("tbl_goods_practice_handzr"));
  EXPECT_EQ(creates[1], gateway::CreateTableStatement("tbl_handzr_set"));
  EXPECT_EQ(creates[2], gateway::CreateTableStatement("tbl_goods_son_handzr"));
  for (const auto& name : GatewayTableNames()) EXPECT_TRUE(db_.TableExists(name)) << name;
  EXPECT_EQ(Value("select handzr_code from tbl_handzr_code where group_oldid=99"), "kept");
  Exec("delete from tbl_handzr_code where group_oldid=99");

  EXPECT_TRUE(CreateStatementsOfEnsureSchema().empty()) << "nothing is missing the second time";
}

TEST_F(SchemaTest, AnExistingTableIsNeverAltered) {
  DropAllBut("");
  Exec("create table tbl_handzr_set (id bigint not null primary key, hand_code varchar(5))");
  gateway::EnsureSchema(db_);
  EXPECT_EQ(
      Value(
          "select count(*) from information_schema.columns where table_schema='db_localserver' and "
          "table_name='tbl_handzr_set'"),
      "2");
  // The gateway's lookups now fail on the missing columns: they raise.
  EXPECT_THROW(gateway::GetHandAccount(db_, "001"), DatabaseError);
  Exec("drop table tbl_handzr_set");
  EXPECT_THROW(gateway::GetHandAccount(db_, "001"), DatabaseError);
  gateway::EnsureSchema(db_);
  EXPECT_NO_THROW(gateway::GetHandAccount(db_, "001"));
}

// The server's own account of each created table equals the definition, byte for byte:
// column order, types, NOT NULL, defaults, comments, key, engine, first id, charset,
// collation and table comment.
TEST_F(SchemaTest, TheServerHoldsTheExactDefinition) {
  DropAllBut("");
  gateway::EnsureSchema(db_);
  for (const auto& name : GatewayTableNames()) {
    SCOPED_TRACE(name);
    gateway::Query query(db_);
    query.Open("show create table " + name);
    EXPECT_EQ(exchange::ToUtf8(query.Field("Create Table")), Golden(name));
  }
}

}  // namespace
