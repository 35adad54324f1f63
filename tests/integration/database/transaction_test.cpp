// Transactions on the gateway's connection: a transaction of its own at the top, a
// savepoint inside an open one, and no silent reconnection while one is open.
#include <gtest/gtest.h>

#include "integration/database/test_database.h"

namespace {

class TransactionTest : public testing_support::DatabaseTest {
 protected:
  TransactionTest() : DatabaseTest(false) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    Exec("create temporary table kept(x int) engine=InnoDB");
  }
  std::string Kept() { return Value("select coalesce(group_concat(x order by x), '') from kept"); }
};

TEST_F(TransactionTest, CommitKeepsRollbackUndoesInnerLevelsAreSavepoints) {
  db_.Begin();
  Exec("insert into kept values (1)");
  db_.Rollback();
  EXPECT_EQ(Kept(), "");

  std::vector<std::string> sent;
  db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
  db_.Begin();
  Exec("insert into kept values (2)");
  {
    gateway::Transaction inner(db_);
    Exec("insert into kept values (3)");
  }  // not committed: undone alone
  {
    gateway::Transaction inner(db_);
    Exec("insert into kept values (4)");
    inner.Commit();
  }
  db_.Commit();
  db_.SetStatementObserver(nullptr);
  EXPECT_EQ(Kept(), "2,4");
  EXPECT_EQ(sent, (std::vector<std::string>{"start transaction", "insert into kept values (2)",
                                            "savepoint kelmar_1", "insert into kept values (3)",
                                            "rollback to savepoint kelmar_1", "savepoint kelmar_1",
                                            "insert into kept values (4)",
                                            "release savepoint kelmar_1", "commit"}));

  // Inside a transaction begun by a plain statement, Begin is a savepoint too.
  Exec("start transaction");
  Exec("insert into kept values (5)");
  db_.Begin();
  Exec("insert into kept values (6)");
  db_.Rollback();
  Exec("commit");
  EXPECT_EQ(Kept(), "2,4,5");
}

// A connection lost inside a transaction took the transaction's work with it: the
// statement fails instead of going on, half the work done, on a new connection.
TEST_F(TransactionTest, ALostConnectionIsNotReopenedInsideATransaction) {
  Exec("drop temporary table kept");
  Exec("create table if not exists kelmar_tx_probe(x int) engine=InnoDB");
  Exec("delete from kelmar_tx_probe");
  std::string id = Value("select connection_id()");
  db_.Begin();
  Exec("insert into kelmar_tx_probe values (1)");
  gateway::Database other;
  ASSERT_TRUE(other.Connect(testing_support::TestDbSettings()));
  other.Execute("kill " + id);
  EXPECT_THROW(db_.Execute("insert into kelmar_tx_probe values (2)"), gateway::DatabaseError);
  db_.Rollback();
  // Outside a transaction the connection is opened again as before.
  EXPECT_EQ(Value("select count(*) from kelmar_tx_probe"), "0");

  // Nor to send the commit: it fails, and the Transaction does not roll back twice.
  id = Value("select connection_id()");
  {
    gateway::Transaction work(db_);
    Exec("insert into kelmar_tx_probe values (3)");
    other.Execute("kill " + id);
    EXPECT_THROW(work.Commit(), gateway::DatabaseError);
  }
  EXPECT_EQ(Value("select count(*) from kelmar_tx_probe"), "0");
  Exec("drop table kelmar_tx_probe");
}

// A named lock of the database: nested on one connection, waited for by another, and no
// silent reconnection while it is held (the server released it with the connection).
TEST_F(TransactionTest, NamedLocksNestAndAreNotLostSilently) {
  gateway::Database other;
  ASSERT_TRUE(other.Connect(testing_support::TestDbSettings()));
  ASSERT_TRUE(db_.GetLock("kelmar_probe", std::chrono::seconds(0)));
  ASSERT_TRUE(db_.GetLock("kelmar_probe", std::chrono::seconds(0))) << "nested";
  EXPECT_FALSE(other.GetLock("kelmar_probe", std::chrono::seconds(1)));
  db_.ReleaseLock("kelmar_probe");
  EXPECT_FALSE(other.GetLock("kelmar_probe", std::chrono::seconds(0))) << "held once more";
  db_.ReleaseLock("kelmar_probe");
  ASSERT_TRUE(other.GetLock("kelmar_probe", std::chrono::seconds(0)));
  other.ReleaseLock("kelmar_probe");

  ASSERT_TRUE(db_.GetLock("kelmar_probe", std::chrono::seconds(0)));
  other.Execute("kill " + Value("select connection_id()"));
  EXPECT_THROW(db_.Execute("do 1"), gateway::DatabaseError);
  ASSERT_TRUE(other.GetLock("kelmar_probe", std::chrono::seconds(0))) << "gone with the connection";
  other.ReleaseLock("kelmar_probe");
  db_.ReleaseLock("kelmar_probe");
  EXPECT_NO_THROW(db_.Execute("do 1")) << "opened again once no lock is held";
}

}  // namespace
