// The reconciliation finds each kind of disagreement between a ledger and the POS tables:
// a small restaurant state written into the private database, a few ledger lines, and
// the violations (or the unknown outcomes) it must report.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "possim/possim_fixture.h"
#include "reconcile.h"

namespace servicesim {
namespace {

using nlohmann::json;
using possim_test::TestDb;

// Fixture for the reconciliation cases. It empties the POS order tables, seeds two dish codes of
// its own, and builds a ledger of JSON entries. Check hands that ledger to Reconcile over a
// separate connection to the same database. OpenInPos and Line write the POS side; Entry, Order,
// Return and OrdersAndJoin write the ledger side. A case arranges both sides and then compares the
// violation kinds it gets.
class ReconcileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The snapshot is taken before anything is deleted, so Restore in TearDown puts back the rows
    // these deletes remove as well.
    db_.Snapshot();
    // Every test starts with no order in the POS and every table free; the case loop repeats the
    // same clearing before each case.
    for (const char* table :
         {"tbl_order_detail", "possim_order_entry", "tbl_order_master", "tbl_order_sale"})
      db_.Exec(std::string("DELETE FROM ") + table);
    db_.Exec("UPDATE tbl_table_info SET table_status = 0, order_key = ''");
    // Two dishes of the demo's menu with handheld codes of the test's own (a fresh database
    // holds no codes before the gateway's first run).
    DeleteOwnCodes();
    // The codes are deleted just before, so this insert cannot add a second copy of a code an
    // earlier run left behind.
    db_.Exec(
        "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname,"
        " handzr_code) VALUES ('GD', 100201, 'SKU100201', '宫保鸡丁', '97301'),"
        " ('GD', 100202, 'SKU100202', '鱼香肉丝', '97302')");
    // The codes are read back rather than taken from the literals. Ordered by code, index 0 is
    // 97301 with id 100201 and index 1 is 97302 with id 100202.
    auto codes = db_.Query(
        "SELECT handzr_code, group_oldid FROM tbl_handzr_code WHERE group_type = 'GD'"
        " AND handzr_code IN ('97301', '97302') ORDER BY handzr_code");
    ASSERT_EQ(codes.size(), 2u) << "the test's dish codes were not stored";
    dish_ = codes[0]["handzr_code"];
    sku_ = codes[0]["group_oldid"];
    other_dish_ = codes[1]["handzr_code"];
    other_sku_ = codes[1]["group_oldid"];
    // The moves and joins need two distinct tables, so the demo data must hold at least two; these
    // are the two lowest codes.
    table_ = db_.Value("SELECT table_code FROM tbl_table_info ORDER BY table_code LIMIT 1");
    second_table_ =
        db_.Value("SELECT table_code FROM tbl_table_info ORDER BY table_code LIMIT 1 OFFSET 1");
  }
  void TearDown() override {
    DeleteOwnCodes();
    db_.Restore();
  }
  void DeleteOwnCodes() {
    db_.Exec("DELETE FROM tbl_handzr_code WHERE handzr_code IN ('97301', '97302')");
  }

  // Puts the POS in the state of an opened table. It writes a master and a sale row with bill
  // number B plus the order (O1 gives BO1) and marks the table occupied under that order key.
  void OpenInPos(const std::string& table, const std::string& order) {
    db_.Exec("INSERT INTO tbl_order_master (order_no, bill_no) VALUES ('" + order + "', 'B" +
             order + "')");
    db_.Exec("INSERT INTO tbl_order_sale (order_no, bill_no) VALUES ('" + order + "', 'B" + order +
             "')");
    db_.Exec("UPDATE tbl_table_info SET table_status = 1, order_key = '" + order +
             "' WHERE table_code = '" + table + "'");
  }
  // A line as the POS books it from an order (with its entry), or as a return splits it
  // off (`booked` false).
  void Line(const std::string& order, const std::string& data_id, const std::string& sku,
            const std::string& quantity, const std::string& practice, bool booked = true,
            const std::string& extra_columns = "", const std::string& extra_values = "") {
    // The extra column text starts with its own comma and is appended to both lists, so ",
    // is_refund_goods" with ", 1" stays aligned. goods_type is always 2 and the practice text
    // carries the marker.
    db_.Exec(
        "INSERT INTO tbl_order_detail (order_no, bill_no, data_id, sku_id, goods_qty,"
        " goods_type, practice_text" +
        extra_columns + ") VALUES ('" + order + "', 'B" + order + "', '" + data_id + "', " + sku +
        ", " + quantity + ", 2, '" + practice + "'" + extra_values + ")");
    // LAST_INSERT_ID() ties the entry to the detail row just inserted, so this must follow that
    // insert directly on the same connection. A line written with booked false has no entry, as a
    // split-off return part.
    if (booked)
      db_.Exec(
          "INSERT INTO possim_order_entry (detail_id, order_no, entry_json)"
          " VALUES (LAST_INSERT_ID(), '" +
          order + "', '{}')");
  }

  // The fields every ledger entry shares. firstPacketMs grows by 10 for each entry already in the
  // ledger (1000, 1010, 1020…), so entries stay in the order they were pushed.
  json Entry(const std::string& id, const std::string& kind, const std::string& outcome,
             const std::string& table) {
    return {{"id", id},           {"handheld", 1},
            {"station", 1},       {"kind", kind},
            {"outcome", outcome}, {"table", table},
            {"retryOf", nullptr}, {"firstPacketMs", 1000 + 10 * static_cast<int>(ledger_.size())}};
  }
  // An order of one marked line of `dish_` (quantity 1), keyed at 12:00:ss.
  json Order(const std::string& id, const std::string& outcome, const std::string& marker,
             int second = 0) {
    json entry = Entry(id, "DC", outcome, table_);
    // The key is 1200 followed by a two-digit second; second 9 gives "120009", six digits plus the
    // terminator in 8 bytes. The cases' POS lines use data ids that begin with these keys, such as
    // 1200001 for 120000 and 1200091 for 120009.
    char key[8];
    std::snprintf(key, sizeof key, "1200%02d", second);
    entry["marker"] = marker;
    entry["timeKey"] = key;
    // The marker is also the line's freeText, and the cases write the same marker as the POS
    // line's practice text.
    entry["lines"] = json::array({{{"dish", dish_},
                                   {"quantity", 1},
                                   {"requests", json::array()},
                                   {"freeText", marker},
                                   {"setMeal", ""},
                                   {"known", true}}});
    return entry;
  }
  // A return of one `dish_` on `table_`.
  json Return(const std::string& id, const std::string& outcome) {
    // The return's quantity is the string "1", while an order line's quantity is a number.
    json back = Entry(id, "TC", outcome, table_);
    back["dish"] = dish_;
    back["quantity"] = "1";
    return back;
  }
  // Orders on `table_` and `second_table_`, then the second joined to the first, read as
  // `outcome`.
  void OrdersAndJoin(const std::string& outcome) {
    // The ledger opens second_table_, orders once on each table (the second at 12:00:05 with its
    // own marker), then records a BT entry from second_table_ targeting table_ with the given
    // outcome.
    ledger_.push_back(Entry("h001-0002", "KT", "success", second_table_));
    ledger_.push_back(Order("h001-0003", "success", "M001-0001"));
    json other = Order("h001-0004", "success", "M001-0002", 5);
    other["table"] = second_table_;
    ledger_.push_back(other);
    json join = Entry("h001-0005", "BT", outcome, second_table_);
    join["target"] = table_;
    ledger_.push_back(join);
  }

  // Reconcile reads through its own possim::Db connection, not through db_, on the port from
  // KELMAR_DB_PORT or 3308.
  Reconciliation Check() {
    possim::Db db(possim::DbSettings{"127.0.0.1", DbPort(), "root", "fjordex", "db_localserver"});
    db.Connect();
    return Reconcile(ledger_, db);
  }
  static unsigned DbPort() {
    const char* port = std::getenv("KELMAR_DB_PORT");
    return port != nullptr ? static_cast<unsigned>(std::atoi(port)) : 3308;
  }

  TestDb db_;
  std::vector<json> ledger_;
  std::string dish_, sku_, other_dish_, other_sku_, table_, second_table_;
};

TEST_F(ReconcileTest, EachKindOfDisagreementIsFoundAndAnHonestServiceHolds) {
  // violations is the set of kinds expected; unknown is the number of entries the reconciliation
  // must list as undecided.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::set<std::string> violations;  // kinds
    size_t unknown = 0;
  };
  // Each arrange builds on what the loop sets first: order O1 open on table_ in the POS and a
  // successful KT for table_ as ledger entry h001-0001.
  const Case cases[] = {
      {"an order read as booked, booked once",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001");
       },
       {}},
      {"an order booked twice",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001");
         // The same marked line twice for one keyed order of quantity 1 is booked_twice.
         Line("O1", "1200001", sku_, "1", "M001-0001");
       },
       {"booked_twice"}},
      {"an order read as booked, missing",
       [&] { ledger_.push_back(Order("h001-0002", "success", "M001-0001")); },
       {"success_but_absent"}},
      {"an order read as refused, booked",
       [&] {
         ledger_.push_back(Order("h001-0002", "failure", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001");
       },
       {"failure_but_present"}},
      {"busy, not on the bill, keyed again and booked once",
       [&] {
         // A busy answer not found on the bill, then a retry pointing at it with retryOf. Only the
         // retry's line (key 120009) is in the POS, so nothing is reported.
         json busy = Order("h001-0002", "busy", "M001-0001", 0);
         busy["billCheck"] = false;
         json again = Order("h001-0004", "success", "M001-0001", 9);
         again["retryOf"] = "h001-0002";
         ledger_.push_back(busy);
         ledger_.push_back(again);
         Line("O1", "1200091", sku_, "1", "M001-0001");
       },
       {}},
      {"outcome unknown, not on the bill, keyed again: both booked",
       [&] {
         // The same shape with outcome unknown, but here both keyings reached the POS, so the pair
         // counts as booked_twice.
         json unknown = Order("h001-0002", "unknown", "M001-0001", 0);
         unknown["billCheck"] = false;
         json again = Order("h001-0004", "success", "M001-0001", 9);
         again["retryOf"] = "h001-0002";
         ledger_.push_back(unknown);
         ledger_.push_back(again);
         Line("O1", "1200001", sku_, "1", "M001-0001");
         Line("O1", "1200091", sku_, "1", "M001-0001");
       },
       {"booked_twice"}},
      {"no answer and no bill to look at: listed with the truth",
       [&] {
         // With no answer, the POS line alone cannot fault the order; it counts as one unknown and
         // holds stays true.
         ledger_.push_back(Order("h001-0002", "none", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001");
       },
       {},
       1},
      {"a return whose answer never came, done: listed with the dish's lines",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         // The POS line is already marked returned while the return's answer never came; this is
         // listed as unknown rather than return_lost.
         Line("O1", "1200001", sku_, "1", "M001-0001", true, ", is_refund_goods", ", 1");
         ledger_.push_back(Return("h001-0003", "none"));
       },
       {},
       1},
      {"a line nobody keyed",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001");
         // A line of the other dish with an empty practice text matches no ledger order.
         Line("O1", "1300001", other_sku_, "1", "");
       },
       {"order_nobody_keyed"}},
      {"a quantity other than keyed",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "3", "M001-0001");
       },
       {"order_contents"}},
      {"a return nobody keyed",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001", true, ", is_refund_goods", ", 1");
       },
       {"return_nobody_keyed"}},
      {"a return read as done, not in the POS",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001");
         ledger_.push_back(Return("h001-0003", "success"));
       },
       {"return_lost"}},
      {"a return keyed and done: the split part too",
       [&] {
         // The order keys two portions and the POS shows one booked line plus one returned part
         // without an entry, as a return splits it; that agrees with the return.
         json order = Order("h001-0002", "success", "M001-0001");
         order["lines"][0]["quantity"] = 2;
         ledger_.push_back(order);
         Line("O1", "1200001", sku_, "1", "M001-0001");
         Line("O1", "1200001", sku_, "1", "M001-0001", false, ", is_refund_goods", ", 1");
         ledger_.push_back(Return("h001-0003", "success"));
       },
       {}},
      {"a serve nobody keyed",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         // An ld_status of 0 on the line with no serve in the ledger is reported.
         Line("O1", "1200001", sku_, "1", "M001-0001", true, ", ld_status", ", 0");
       },
       {"serve_nobody_keyed"}},
      {"an urge nobody keyed",
       [&] {
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001", true, ", urge_count", ", 1");
         // The POS urged dish_'s line, while the ledger only urged other_dish_.
         json urge = Entry("h001-0003", "CPCC", "success", table_);
         urge["dish"] = other_dish_;  // another dish
         ledger_.push_back(urge);
       },
       {"urge_nobody_keyed"}},
      {"a table the screens opened, free in the POS",
       [&] { ledger_.push_back(Entry("h001-0005", "KT", "success", second_table_)); },
       {"table_state"}},
      {"guests moved, the order left on the old table",
       [&] {
         // The ledger moves the guests to second_table_, but the POS keeps O1 on table_ and
         // second_table_ free, which gives two kinds.
         ledger_.push_back(Order("h001-0002", "success", "M001-0001"));
         Line("O1", "1200001", sku_, "1", "M001-0001");
         json move = Entry("h001-0003", "HT", "success", table_);
         move["target"] = second_table_;
         ledger_.push_back(move);
       },
       {"order_table", "table_state"}},
      {"a join read as refused, done in the POS",
       [&] {
         // The ledger reads the join as refused, yet the POS points second_table_ at O1 and holds
         // both orders' lines in O1.
         OrdersAndJoin("failure");
         db_.Exec(
             "UPDATE tbl_table_info SET table_status = 1, order_key = 'O1' WHERE table_code = '" +
             second_table_ + "'");
         Line("O1", "1200001", sku_, "1", "M001-0001");
         Line("O1", "1200051", sku_, "1", "M001-0002");
       },
       {"join_unread"}},
      {"a join read as done, apart in the POS",
       [&] {
         // The ledger reads the join as done, yet the POS keeps second_table_'s order apart as O2.
         OrdersAndJoin("success");
         OpenInPos(second_table_, "O2");
         Line("O1", "1200001", sku_, "1", "M001-0001");
         Line("O2", "1200051", sku_, "1", "M001-0002");
       },
       {"join_lost", "order_table"}},
  };
  // Cases share one database, so each starts by clearing what the last one wrote, the same
  // clearing SetUp does, plus the ledger.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ledger_.clear();
    db_.Exec("DELETE FROM tbl_order_detail");
    db_.Exec("DELETE FROM possim_order_entry");
    db_.Exec("DELETE FROM tbl_order_master");
    db_.Exec("DELETE FROM tbl_order_sale");
    db_.Exec("UPDATE tbl_table_info SET table_status = 0, order_key = ''");
    OpenInPos(table_, "O1");
    ledger_.push_back(Entry("h001-0001", "KT", "success", table_));
    c.arrange();
    Reconciliation result = Check();
    std::set<std::string> kinds;
    for (const json& v : result.violations) kinds.insert(v["kind"].get<std::string>());
    EXPECT_EQ(kinds, c.violations) << result.Text();
    // holds is true exactly when no violation was found; unknown entries alone, as in the two
    // cases with unknown 1, leave it true.
    EXPECT_EQ(result.holds, c.violations.empty());
    EXPECT_EQ(result.unknown.size(), c.unknown) << result.Text();
  }
}

// A doubled booking on order O7 must name the ledger id, the handheld, the table, the marker, the
// order and the SKU id in its detail.
TEST_F(ReconcileTest, AViolationSaysWhereToLookAndWhatThePosHolds) {
  OpenInPos(table_, "O7");
  ledger_.push_back(Order("h001-0042", "success", "M001-0042"));
  Line("O7", "1200001", sku_, "1", "M001-0042");
  Line("O7", "1200001", sku_, "1", "M001-0042");
  Reconciliation result = Check();
  ASSERT_EQ(result.violations.size(), 1u) << result.Text();
  const std::string detail = result.violations[0]["detail"];
  for (const std::string& part : {std::string("h001-0042"), std::string("手持机001"), "台" + table_,
                                  std::string("M001-0042"), std::string("订单O7"), "sku" + sku_})
    EXPECT_NE(detail.find(part), std::string::npos) << part << " not in: " << detail;
  // The report text carries each violation's detail unchanged.
  EXPECT_NE(result.Text().find(detail), std::string::npos);
}

}  // namespace
}  // namespace servicesim
