// A database server stopped and started again under a running gateway connection: the
// gateway's next statement reconnects (in GBK) instead of failing until a restart, and a
// statement while the server is down fails as usual. Uses a second private server on its
// own port so the shared one is never disturbed.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;
using gateway::Database;
using gateway::Query;
using testing_support::RunScript;

constexpr unsigned kPort = 3318;
// Its own folder too, whatever folder the environment names for the shared server.
const std::vector<std::string> kEnvironment = {"KELMAR_DB_PORT=3318", "KELMAR_DB_DIR="};

class RestartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RunScript("mariadb-start", kEnvironment), 0); }
  static void TearDownTestSuite() { RunScript("mariadb-stop", kEnvironment); }

  void SetUp() override {
    ASSERT_TRUE(db_.Connect(testing_support::TestDbSettings(kPort))) << db_.last_error();
  }

  std::string ConnectionId() {
    Query query(db_);
    query.Open("select connection_id() as id");
    return query.Field("id");
  }

  Database db_;
};

TEST_F(RestartTest, TheNextStatementAfterARestartSucceeds) {
  std::string before = ConnectionId();
  ASSERT_EQ(RunScript("mariadb-stop", kEnvironment), 0);
  ASSERT_EQ(RunScript("mariadb-start", kEnvironment, "--keep"), 0);

  Query query(db_);
  ASSERT_NO_THROW(query.Open(gateway::Sql(
      " select goods_name, @@character_set_client as cs from tbl_goods_item where goods_name='{}'",
      {G("宫保鸡丁")})));
  ASSERT_EQ(query.RowCount(), 1u);
  EXPECT_EQ(query.Field("goods_name"), G("宫保鸡丁"));
  EXPECT_EQ(query.Field("cs"), "gbk");
  EXPECT_NE(ConnectionId(), before);
}

TEST_F(RestartTest, StatementsFailWhileTheServerIsDownAndWorkOnceItIsBack) {
  ASSERT_EQ(RunScript("mariadb-stop", kEnvironment), 0);
  EXPECT_FALSE(db_.OpenQuery("select 1"));
  EXPECT_FALSE(db_.ExecSql("select 1"));
  EXPECT_THROW(ConnectionId(), gateway::DatabaseError);

  ASSERT_EQ(RunScript("mariadb-start", kEnvironment, "--keep"), 0);
  EXPECT_TRUE(
      db_.ExecSql(G(" update tbl_table_info set table_name='大厅1号' where table_code='1001'")));
  ASSERT_TRUE(db_.OpenQuery(G(" select table_name from tbl_table_info where table_code='1001'")));
  EXPECT_EQ(db_.query().Field("table_name"), G("大厅1号"));
}

}  // namespace
