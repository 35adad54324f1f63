// The connection and statement helpers against the private MariaDB server: connecting,
// the success flags of OpenQuery and ExecSql, TableExists, reading results by column
// name as GBK text, and reconnection after the server dropped the connection.
#include <gtest/gtest.h>

#include <functional>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;
using gateway::Database;
using gateway::DatabaseError;
using gateway::DbSettings;
using gateway::Query;
using gateway::Sql;
using testing_support::DatabaseTest;
using testing_support::TestDbSettings;

TEST(ConnectTest, FailsWithoutRevealingThePassword) {
  struct Case {
    const char* name;
    DbSettings settings;
  };
  DbSettings wrong_password = TestDbSettings();
  wrong_password.password = "not-the-password";
  // Port 3 replaces the environment's port or the default 3308, so only the TCP connect fails
  // while host, user and password stay valid.
  DbSettings wrong_port = TestDbSettings(3);  // nothing listens there
  DbSettings wrong_database = TestDbSettings();
  wrong_database.database = "db_missing";
  for (const Case& c : {Case{"wrong password", wrong_password}, Case{"wrong port", wrong_port},
                        Case{"wrong database", wrong_database}}) {
    SCOPED_TRACE(c.name);
    Database db;
    EXPECT_FALSE(db.Connect(c.settings));
    EXPECT_FALSE(db.connected());
    EXPECT_FALSE(db.last_error().empty());
    EXPECT_EQ(db.last_error().find(c.settings.password), std::string::npos);
    // Both helpers report false after the failed Connect instead of throwing, and they make no
    // attempt to connect with these settings again.
    EXPECT_FALSE(db.OpenQuery("select 1"));
    EXPECT_FALSE(db.ExecSql("select 1"));
  }
}

// A password of Chinese characters goes to the server as its GBK bytes, the settings file's
// encoding: it opens the connection where the server's password was set from GBK. Where it
// was set from UTF-8 the server refuses, and the message says what was sent and what to do,
// without the password; an ASCII password refused gets no such note.
TEST(ConnectTest, ANonAsciiPasswordGoesAsGbkAndItsRefusalSaysSo) {
  Database root;
  ASSERT_TRUE(root.Connect(TestDbSettings())) << root.last_error();
  const std::string password = G("密码Kelmar7");
  // The users are dropped before they are created, so accounts left by an interrupted run cannot
  // make create user fail; ExecSql's flag is ignored because "if exists" covers a missing user.
  auto drop_users = [&root] {
    for (const char* user : {"kelmar_gbk_pw", "kelmar_utf8_pw"})
      root.ExecSql("drop user if exists '" + std::string(user) + "'@'127.0.0.1'");
  };
  drop_users();
  // A destructor-based guard: an ASSERT_* returns from the test body, and destroying finally still
  // runs drop_users, so the two accounts are removed on every exit path.
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } finally{drop_users};
  // The session's client character set is gbk, so the server computes this user's password hash
  // from the GBK bytes of the password.
  root.Execute(Sql("create user 'kelmar_gbk_pw'@'127.0.0.1' identified by '{}'", {password}));
  // The convert to utf8mb4 makes the server hash the UTF-8 form of the same characters; the hash
  // in column h is then installed verbatim, so that user accepts only the UTF-8 bytes.
  ASSERT_TRUE(root.OpenQuery(Sql("select password(convert('{}' using utf8mb4)) as h", {password})));
  root.Execute(Sql("create user 'kelmar_utf8_pw'@'127.0.0.1' identified by password '{}'",
                   {root.query().Field("h")}));
  // Each user gets select on db_localserver, the database that the default settings open.
  for (const char* user : {"kelmar_gbk_pw", "kelmar_utf8_pw"})
    root.Execute("grant select on db_localserver.* to '" + std::string(user) + "'@'127.0.0.1'");

  auto settings = [&](const char* user, const std::string& with) {
    DbSettings tried = TestDbSettings();
    tried.user = user;
    tried.password = with;
    return tried;
  };
  // ConnectFailureMessage takes a gateway Config, so the tried host, user and password are copied
  // into the matching Config fields.
  auto config = [](const DbSettings& tried) {
    gateway::Config config;
    config.server_ip = tried.host;
    config.server_name = tried.user;
    config.server_password = tried.password;
    return config;
  };
  Database db;
  // The user whose password was set from GBK accepts the password as given, which shows the bytes
  // go out without conversion.
  EXPECT_TRUE(db.Connect(settings("kelmar_gbk_pw", password))) << db.last_error();

  const std::string note =
      "。密码含非ASCII字符，已按GBK编码（配置文件KelmarHand.ini的编码）发送；若数据库中该用户的密码"
      "是用其他编码（如UTF-8）设置的";
  const DbSettings refused = settings("kelmar_utf8_pw", password);
  ASSERT_FALSE(db.Connect(refused));
  // The message is built from the Config and the failed Database; it is converted to UTF-8 so it
  // can be compared with the UTF-8 literals written here.
  const std::string message = exchange::ToUtf8(gateway::ConnectFailureMessage(config(refused), db));
  // rfind with start position 0 matches only at the beginning, so this checks a prefix: host,
  // port, user and the server's refusal.
  EXPECT_EQ(message.rfind(
                "本地数据库连接失败! 127.0.0.1:3308 用户 kelmar_utf8_pw，原因：Access denied", 0),
            0u)
      << message;
  EXPECT_NE(message.find(note), std::string::npos) << message;
  EXPECT_NE(message.find("mysql --default-character-set=gbk"), std::string::npos) << message;
  // The GBK message is searched for the GBK password, and the UTF-8 message for its UTF-8 text, so
  // the password appears in neither encoding.
  EXPECT_EQ(gateway::ConnectFailureMessage(config(refused), db).find(password), std::string::npos);
  EXPECT_EQ(message.find("密码Kelmar7"), std::string::npos);

  // The same refused user with an ASCII-only password: its encoding cannot matter, so the message
  // carries no GBK note.
  const DbSettings ascii = settings("kelmar_utf8_pw", "Kelmar7");
  ASSERT_FALSE(db.Connect(ascii));
  EXPECT_EQ(exchange::ToUtf8(gateway::ConnectFailureMessage(config(ascii), db)).find("GBK"),
            std::string::npos);
}

TEST(ConnectTest, ConnectsWithGbkAndTcpEvenForLocalhost) {
  Database db;
  DbSettings settings = TestDbSettings();
  settings.host = "localhost";  // must not fall back to the system's socket
  ASSERT_TRUE(db.Connect(settings)) << db.last_error();
  // The session variables show that gbk was negotiated both for the statements sent and for the
  // results returned.
  ASSERT_TRUE(db.OpenQuery(
      "select @@character_set_client as c, @@character_set_results as r, database() as d"));
  EXPECT_EQ(db.query().Field("c"), "gbk");
  EXPECT_EQ(db.query().Field("r"), "gbk");
  EXPECT_EQ(db.query().Field("d"), "db_localserver");
  db.Close();
  EXPECT_FALSE(db.connected());
  EXPECT_FALSE(db.ExecSql("select 1")) << "a closed connection must not reopen itself";
}

class HelperTest : public DatabaseTest {};

TEST_F(HelperTest, OpenQueryIsOnTheFirstRowAndClosedAfterAnError) {
  // The leading space is part of the statement text; right after OpenQuery the shared query
  // already stands on the first row.
  ASSERT_TRUE(db_.OpenQuery(
      " select table_code from tbl_table_info where table_code like '100%' order by table_code"));
  Query& query = db_.query();
  EXPECT_TRUE(query.active());
  EXPECT_EQ(query.RowCount(), 9u);  // 1001..1009 (1010..1012 start with 101)
  EXPECT_EQ(query.Field("table_code"), "1001");
  query.Last();
  EXPECT_EQ(query.Field("TABLE_CODE"), "1009") << "column names ignore case";
  // Moving past the last row sets Eof, and Field then throws rather than returning the last row's
  // value.
  query.Next();
  EXPECT_TRUE(query.Eof());
  EXPECT_THROW(query.Field("table_code"), DatabaseError);

  // A syntax error returns false and leaves the shared query inactive with no rows, instead of
  // still holding the previous result.
  EXPECT_FALSE(db_.OpenQuery(" selec table_code from tbl_table_info"));
  EXPECT_FALSE(db_.query().active());
  EXPECT_EQ(db_.query().RowCount(), 0u);
  // The update itself is valid SQL, but OpenQuery requires a result set and therefore reports
  // false.
  EXPECT_FALSE(db_.OpenQuery(" update tbl_table_info set person=person where 1=0"))
      << "no result set";
  // The connection survives the failed statements.
  EXPECT_TRUE(db_.OpenQuery("select 1 as one"));
  EXPECT_EQ(db_.query().Field("one"), "1");
}

TEST_F(HelperTest, ExecSqlReportsOnlyAFlag) {
  // The table name is written in UTF-8 and sent as GBK through G; Value reads it back and converts
  // it to UTF-8.
  EXPECT_TRUE(
      db_.ExecSql(G(" update tbl_table_info set table_name='大厅一号' where table_code='1001'")));
  EXPECT_EQ(Value("select table_name from tbl_table_info where table_code='1001'"), "大厅一号");
  EXPECT_FALSE(db_.ExecSql(" update tbl_no_such_table set a=1"));
  // table_id 201 is already present in the demo data, so this insert breaks the key and ExecSql
  // reports false.
  EXPECT_FALSE(db_.ExecSql(" insert into tbl_table_info(table_id,table_code) values(201,'dup')"))
      << "duplicate key";
  EXPECT_TRUE(db_.ExecSql(" select 1")) << "a result set is discarded";
}

TEST_F(HelperTest, TableExistsLooksOnlyIntoTheLocalDatabase) {
  EXPECT_TRUE(db_.TableExists("tbl_goods_item"));
  EXPECT_TRUE(db_.TableExists("tbl_handzr_code"));
  EXPECT_FALSE(db_.TableExists("tbl_no_such_table"));
  // global_priv exists only in the mysql schema, so the lookup must be limited to the connected
  // database.
  EXPECT_FALSE(db_.TableExists("global_priv")) << "a table of the schema mysql only";
  EXPECT_FALSE(db_.TableExists("x' or '1'='1")) << "the name is a value, not statement text";
}

TEST_F(HelperTest, ResultsAreGbkTextReadByName) {
  // A Query constructed on db_ keeps its own result, separate from db_.query() and from other
  // Query objects.
  Query query(db_);
  query.Open(
      " select goods_name, sales_price, is_weight, null as nothing from tbl_goods_item where "
      "sku_id=100215");
  ASSERT_EQ(query.RowCount(), 1u);
  EXPECT_EQ(query.Field("goods_name"), G("秘制红烧肉配虎皮鹌鹑蛋"));
  EXPECT_EQ(query.Field("sales_price"), "68.00");
  EXPECT_EQ(query.Field("is_weight"), "0");
  // SQL NULL reads as an empty string; only IsNull tells it apart from a stored empty value.
  EXPECT_EQ(query.Field("nothing"), "");
  EXPECT_TRUE(query.IsNull("nothing"));
  EXPECT_THROW(query.Field("no_such_column"), DatabaseError);
  // A second query on the same connection leaves the first one's rows readable.
  Query other(db_);
  other.Open("select 2 as two");
  EXPECT_EQ(query.Field("goods_name"), G("秘制红烧肉配虎皮鹌鹑蛋"));
  EXPECT_EQ(other.Field("two"), "2");
}

TEST_F(HelperTest, ValuesOfTheWrongKindNeverReachTheServer) {
  std::vector<std::string> sent;
  // The observer records each statement text as it is sent, so an empty list shows that a misuse
  // of Sql throws before anything reaches the server.
  db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
  // {} is a text place and must sit inside quotes; {#} accepts only numbers; the number of values
  // must match the number of places in both directions.
  EXPECT_THROW(db_.Execute(Sql("select {} as v", {"1"})), DatabaseError)
      << "text place without quotes";
  EXPECT_THROW(db_.Execute(Sql("select {#} as v", {"1 or 1=1"})), DatabaseError);
  EXPECT_THROW(db_.Execute(Sql("select '{}' as v", {"a", "b"})), DatabaseError);
  EXPECT_THROW(db_.Execute(Sql("select '{}','{}' as v", {"a"})), DatabaseError);
  EXPECT_TRUE(sent.empty());
  Query query(db_);
  // The value "{}" is inserted as data: the braces inside a value are not read as another place.
  query.Open(Sql("select {#} as a, {#} as b, '{}' as c", {"-12.50", "7", "{}"}));
  EXPECT_EQ(query.Field("a"), "-12.50");
  EXPECT_EQ(query.Field("b"), "7");
  EXPECT_EQ(query.Field("c"), "{}");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "select -12.50 as a, 7 as b, '{}' as c");
}

class ReconnectTest : public DatabaseTest {
 protected:
  // No rollback transaction is opened, because killing the session would end it and the new
  // connection would not be inside it.
  ReconnectTest() : DatabaseTest(false) {}
};

// The server drops the connection (as after an idle time-out or a restart): the next
// statement opens a new connection, again in GBK, and succeeds.
TEST_F(ReconnectTest, AKilledConnectionIsOpenedAgainOnce) {
  // connection_id identifies the server session, so a different id after the kill proves that a
  // new connection was opened.
  std::string first_id = Value("select connection_id()");
  Database killer;
  ASSERT_TRUE(killer.Connect(TestDbSettings()));
  killer.Execute(Sql("kill {#}", {first_id}));

  Query query(db_);
  // The first send hits the killed session and is answered by a reconnect; cs and the GBK literal
  // show that the new session again uses gbk.
  ASSERT_NO_THROW(query.Open(
      G("select connection_id() as id, @@character_set_client as cs, '宫保鸡丁' as name")));
  EXPECT_NE(query.Field("id"), first_id);
  EXPECT_EQ(query.Field("cs"), "gbk");
  EXPECT_EQ(query.Field("name"), G("宫保鸡丁"));

  // Every later loss is mended the same way.
  std::string second_id = Value("select connection_id()");
  killer.Execute(Sql("kill {#}", {second_id}));
  EXPECT_TRUE(db_.ExecSql("select 1"));
}

TEST_F(ReconnectTest, AStatementBeyondTheReadTimeOutFailsWithoutASecondTry) {
  Database db;
  DbSettings settings = TestDbSettings();
  // With a one-second read timeout, sleep(4) outlasts the client's wait, so the statement fails
  // while it is still running.
  settings.read_timeout_s = 1;
  ASSERT_TRUE(db.Connect(settings));
  int sent = 0;
  db.SetStatementObserver([&](const std::string&) { ++sent; });
  EXPECT_FALSE(db.ExecSql("select sleep(4)"));
  // A single send shows that a timeout is not retried the way a dropped connection is.
  EXPECT_EQ(sent, 1);
  // The next statement finds the connection gone and opens a new one.
  EXPECT_TRUE(db.ExecSql("select 1"));
}

}  // namespace
