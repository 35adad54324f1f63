// The mapping under more than one connection, as the service, the console and the one-shot
// commands share one database: a pass that dies half-way, two passes at once, two code
// changes at once. The tests commit what they do (other connections must see it) and
// remove their own rows at the end.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "exchange/gbk.h"
#include "gateway/core/log.h"
#include "gateway/mapping/map_editor.h"
#include "gateway/mapping/map_sync.h"
#include "gateway/mapping/map_views.h"
#include "integration/database/test_database.h"

namespace {

using testing_support::TestDbSettings;

// A point one thread waits at until another thread has got somewhere.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  // True when set; false after `limit` (the test then fails rather than hangs).
  bool Wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

bool StartsWith(const std::string& text, const char* head) {
  return text.rfind(head, 0) == 0;
}

class MapConcurrencyTest : public testing_support::DatabaseTest {
 protected:
  MapConcurrencyTest() : DatabaseTest(false) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_TRUE(other_.Connect(TestDbSettings())) << exchange::ToUtf8(other_.last_error());
    // The database as the last pass left it (earlier tests may have emptied the gateway's
    // tables), without what a failed run of these tests left.
    RemoveNewDish();
    RemoveNewRequests();
    gateway::SyncAllMaps(db_, log_);
  }

  void RemoveNewDish() {
    Exec("delete from tbl_handzr_code where group_type='GD' and group_oldid=990001");
    Exec("delete from tbl_goods_item where sku_id=990001");
  }
  void RemoveNewRequests() {
    Exec("delete from tbl_goods_practice_handzr where practice_item_id between 990001 and 990200");
    Exec("delete from tbl_goods_practice where id=9901");
  }

  gateway::Database other_;
  gateway::Logger log_{::testing::TempDir() + "/map-concurrency-log", nullptr};
  // The other connection's thread logs into a log of its own.
  gateway::Logger other_log_{::testing::TempDir() + "/map-concurrency-other-log", nullptr};
};

// The connection dies after the pass has switched the customer requests off: a reader
// meanwhile sees them as the last pass left them, the pass fails, and nothing of it stays
// (neither the requests switched off nor the new dish's mapping row).
TEST_F(MapConcurrencyTest, APassThatDiesKeepsNothingAndIsNeverSeenHalfDone) {
  // A dish the next pass will find new.
  Exec(
      "insert into tbl_goods_item(sku_id,sku_code,goods_id,goods_code,goods_name,goods_type) "
      "values(990001,'SKU990001',990001,'990001','测试新菜','2')");
  const std::string active =
      Value("select count(*) from tbl_goods_practice_handzr where is_active=1");
  const std::string contents = Value("select count(*) from tbl_goods_son_handzr");
  ASSERT_EQ(active, "14");  // 免味精 is switched off in the POS
  const std::string id = Value("select connection_id()");

  std::string seen_by_reader;
  bool killed = false;
  db_.SetStatementObserver([&](const std::string& text) {
    if (killed || !StartsWith(text, "update tbl_goods_practice_handzr set  practice_oldid")) return;
    killed = true;
    gateway::Query reader(other_);
    reader.Open("select count(*) as n from tbl_goods_practice_handzr where is_active=1");
    seen_by_reader = reader.Field("n");
    other_.Execute("kill connection " + id);
  });
  EXPECT_THROW(gateway::SyncAllMaps(db_, log_), gateway::DatabaseError);
  db_.SetStatementObserver(nullptr);
  EXPECT_TRUE(killed);
  EXPECT_EQ(seen_by_reader, active) << "a reader saw the customer requests switched off";

  EXPECT_EQ(Value("select count(*) from tbl_goods_practice_handzr where is_active=1"), active);
  EXPECT_EQ(Value("select group_concat(is_active order by practice_item_id) from "
                  "tbl_goods_practice_handzr where practice_item_name in ('叫起','打包')"),
            "1,1");
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_oldid=990001"), "0");
  EXPECT_EQ(Value("select count(*) from tbl_goods_son_handzr"), contents);
  // The lock went with the connection: the next pass runs and takes the dish.
  EXPECT_EQ(gateway::SyncAllMaps(db_, log_).dishes.added, 1);
  RemoveNewDish();
}

// Two passes at once find the same 200 new customer requests: each is inserted once. The
// first pass waits before its first insert until the second has read what exists, so
// without serialisation both would insert all 200.
TEST_F(MapConcurrencyTest, TwoPassesAtOnceInsertEachNewRequestOnce) {
  std::string sons = "[";
  for (int i = 1; i <= 200; ++i)
    sons += (i > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(i) +
            ",\"practiceItemId\":" + std::to_string(990000 + i) + ",\"practiceItemName\":\"要求" +
            std::to_string(i) + "\",\"isActive\":1}";
  sons += "]";
  Exec(
      "insert into tbl_goods_practice(id,goods_id,practice_id,practice_name,sons) values(9901,0,"
      "9901,'新要求','" +
      sons + "')");

  Signal second_reading;
  db_.SetStatementObserver([&](const std::string& text) {
    if (StartsWith(text, "insert into tbl_goods_practice_handzr")) {
      static_cast<void>(second_reading.Wait(std::chrono::seconds(5)));
    }
  });
  other_.SetStatementObserver([&](const std::string& text) {
    if (text.find("get_lock") != std::string::npos ||
        text == " select * from tbl_goods_practice_handzr ")
      second_reading.Set();
  });
  gateway::MapSyncCounts first, second;
  std::string second_error;
  std::thread other_pass([&] {
    try {
      second = gateway::SyncAllMaps(other_, other_log_);
    } catch (const std::exception& error) {
      second_error = error.what();
    }
  });
  EXPECT_NO_THROW(first = gateway::SyncAllMaps(db_, log_));
  other_pass.join();
  db_.SetStatementObserver(nullptr);
  other_.SetStatementObserver(nullptr);
  EXPECT_EQ(second_error, "");
  EXPECT_EQ(first.practices.added + second.practices.added, 200);
  EXPECT_EQ(Value("select concat(count(*), '|', count(distinct practice_item_id)) from "
                  "tbl_goods_practice_handzr where practice_item_id between 990001 and 990200"),
            "200|200");

  RemoveNewRequests();
}

// Two processes give two dishes the same code at once: one succeeds, the other is refused
// naming the first. The first waits before its update until the second has checked (or
// waits for the lock), so a check that reads first and updates later lets both through.
TEST_F(MapConcurrencyTest, TwoChangesAtOnceGiveACodeOnce) {
  gateway::ViewRows dishes = gateway::OpenGoods(db_);
  ASSERT_GE(dishes.rows.size(), 2u);
  const gateway::MapItem first = gateway::MapItemOf(dishes, 0, "GD");
  const gateway::MapItem second = gateway::MapItemOf(dishes, 1, "GD");
  const std::string code = "Z8Z8";

  Signal second_checking;
  db_.SetStatementObserver([&](const std::string& text) {
    if (StartsWith(text, " update tbl_handzr_code set handzr_code="))
      static_cast<void>(second_checking.Wait(std::chrono::seconds(5)));
  });
  other_.SetStatementObserver([&](const std::string& text) {
    if (text.find("get_lock") != std::string::npos ||
        text.find("handzr_code='" + code + "'") != std::string::npos)
      second_checking.Set();
  });
  gateway::EditResult mine, theirs;
  std::thread other_change([&] { theirs = gateway::ChangeMapCode(other_, "GD", second, code); });
  mine = gateway::ChangeMapCode(db_, "GD", first, code);
  other_change.join();
  db_.SetStatementObserver(nullptr);
  other_.SetStatementObserver(nullptr);

  EXPECT_NE(mine.ok, theirs.ok) << "exactly one of the two changes is refused";
  EXPECT_NE(exchange::ToUtf8(mine.ok ? theirs.message : mine.message).find("已被"),
            std::string::npos);
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_type='GD' and handzr_code='" +
                  code + "'"),
            "1");

  // Each dish back to its code.
  for (const gateway::MapItem* item : {&first, &second})
    Exec("update tbl_handzr_code set handzr_code='" + exchange::ToUtf8(item->handzr_code) +
         "' where group_type='GD' and group_oldid=" + item->old_id);
}

}  // namespace
