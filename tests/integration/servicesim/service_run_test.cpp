// A short lunch of four waiters on one station through the real gateway, driver and POS
// substitute: servicesim runs the service, then reconciles its ledger with the POS tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "possim/possim_fixture.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

using nlohmann::json;
using possim_test::TestDb;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

// The tables the site's set-up changes besides those possim changes.
constexpr const char* kSiteTables[] = {"tbl_user_account", "possim_staff_password",
                                       "tbl_handzr_code"};

// Fixture for a full service run. It copies the site tables into temporary tables in SetUp and
// writes them back in TearDown, on top of the TestDb snapshot, since the gateway's set-up steps
// rewrite them.
class ServiceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Snapshot();
    // The gateway's registry of stations and handhelds exists once a gateway has run here.
    tables_.assign(std::begin(kSiteTables), std::end(kSiteTables));
    // tbl_handzr_set is saved only when it exists in the current database. It is always pushed
    // last, which PrepareSite checks with tables_.back().
    if (db_.Value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema ="
                  " DATABASE() AND table_name = 'tbl_handzr_set'") == "1")
      tables_.push_back("tbl_handzr_set");
    for (const std::string& table : tables_) {
      // LIKE copies the structure and the insert copies the rows. A temporary table lives only on
      // db_'s connection, so the copy-back must go through the same db_.
      db_.Exec("CREATE TEMPORARY TABLE site_" + table + " LIKE " + table);
      db_.Exec("INSERT INTO site_" + table + " SELECT * FROM " + table);
    }
  }
  void TearDown() override {
    for (pid_t pid : {gateway_, possim_}) folder_.Stop(pid);
    for (const std::string& table : tables_) {
      // The rows are put back as saved before Restore runs.
      db_.Exec("DELETE FROM " + table);
      db_.Exec("INSERT INTO " + table + " SELECT * FROM site_" + table);
    }
    db_.Restore();
  }

  // The demo restaurant with the site's conventions: waiters W001.. (password 200000 + h)
  // and tables 3001.. (replacing any of those numbers), no order in the POS.
  void PrepareSite(int handhelds) {
    for (const char* table :
         {"tbl_order_detail", "possim_order_entry", "tbl_order_master", "tbl_order_sale"})
      db_.Exec(std::string("DELETE FROM ") + table);
    db_.Exec("UPDATE tbl_table_info SET table_status = 0, order_key = ''");
    // The registry is emptied so the --add-station and --add-handheld steps start from no station
    // or handheld.
    if (tables_.back() == "tbl_handzr_set") db_.Exec("DELETE FROM tbl_handzr_set");
    // For h = 2 this gives account 20002, code W002, login w002, name 服务员002 and password 200002,
    // stored as MD5 in both tables.
    for (int h = 1; h <= handhelds; ++h) {
      char code[16], name[32];
      std::snprintf(code, sizeof code, "%03d", h);
      std::snprintf(name, sizeof name, "服务员%03d", h);
      const std::string id = std::to_string(20000 + h), password = std::to_string(200000 + h);
      db_.Exec(
          "REPLACE INTO tbl_user_account (account_id, account_code, login_name, user_name,"
          " login_pwd, is_active) VALUES (" +
          id + ", 'W" + code + "', 'w" + code + "', '" + name + "', MD5('" + password + "'), 1)");
      db_.Exec("REPLACE INTO possim_staff_password VALUES (" + id + ", MD5('" + password + "'))");
    }
    // For 4 handhelds this writes 12 tables: ids 7001 to 7012, codes 3001 to 3012 in the hall
    // area, sort 101 to 112. REPLACE overwrites rows with the same keys.
    for (int t = 1; t <= 2 * handhelds + 4; ++t)
      db_.Exec(
          "REPLACE INTO tbl_table_info (table_id, table_code, table_name, area_id, area_name,"
          " person, sort_index) VALUES (" +
          std::to_string(7000 + t) + ", '" + std::to_string(3000 + t) + "', 'A" +
          std::to_string(3000 + t) + "', 1, '大厅', 4, " + std::to_string(100 + t) + ")");
  }

  // The gateway runs one command and the caller compares the status WaitExit returns, within 60
  // seconds, against 0.
  int OneShot(const std::vector<std::string>& arguments) {
    pid_t pid = folder_.Start("KelmarHand", arguments);
    return folder_.WaitExit(pid, 60000);
  }

  TestDb db_;
  ProgramFolder folder_{{"KelmarHand", "Orvex", "possim", "servicesim"}};
  pid_t possim_ = -1;
  pid_t gateway_ = -1;
  std::vector<std::string> tables_;  // restored after the test
};

TEST_F(ServiceRunTest, AShortLunchOfFourWaitersHoldsInTheLedger) {
  constexpr int kHandhelds = 4;
  PrepareSite(kHandhelds);
  possim_ = folder_.Start("possim", {"--port", "8091"});
  // A first line in possim.out is taken as the sign that possim is up.
  ASSERT_TRUE(WaitUntil([&] { return !folder_.ReadUtf8Lines("possim.out").empty(); }));
  folder_.WriteConfig({"ServerIP=127.0.0.1", "AutoOpenOrvex=1", "IsUseGoodsCodeSet=1",
                       "IsUseTCCodeSet=1", "IsUseGoodsTypCodeSet=1", "PrnDefTicket=1"});
  // The steps run in order: sync the maps, generate GD codes from the POS and numbered GT, TC and
  // RE codes, then register station 1 on COM1. A failure names the step by its first argument.
  for (const std::vector<std::string>& step :
       std::vector<std::vector<std::string>>{{"--sync-maps"},
                                             {"--generate-map-codes", "GD", "pos"},
                                             {"--generate-map-codes", "GT", "number", "0", "1"},
                                             {"--generate-map-codes", "TC", "number", "0", "1"},
                                             {"--generate-map-codes", "RE", "number", "0", "10"},
                                             {"--add-station", "1", "1", "COM1"}})
    ASSERT_EQ(OneShot(step), 0) << step[0];
  // Handhelds 001 to 004 join station 1 with factory numbers SN00000001 to SN00000004.
  for (int h = 1; h <= kHandhelds; ++h) {
    char number[16], factory[24];
    std::snprintf(number, sizeof number, "%03d", h);
    std::snprintf(factory, sizeof factory, "SN%08d", h);
    ASSERT_EQ(OneShot({"--add-handheld", number, "1", factory}), 0);
  }
  // The files are written after every station and handheld is registered.
  ASSERT_EQ(OneShot({"--write-files"}), 0);

  const std::string out = folder_.File("out");
  // A 0.4-minute service (24 seconds) with seed 5 and think times of 300 to 1500 ms, writing its
  // ledger and poll gaps into out.
  pid_t sim =
      folder_.Start("servicesim", {"run", "--folder", folder_.path(), "--stations", "1",
                                   "--handhelds", std::to_string(kHandhelds), "--minutes", "0.4",
                                   "--seed", "5", "--out", out, "--think-ms", "300:1500"});
  // The driver's settings file (not plain text) holds the station's port once written.
  ASSERT_TRUE(WaitUntil([&] {
    // When the file is missing, file_size returns the all-ones error value, which is greater than
    // 0; the !error test keeps that from passing.
    std::error_code error;
    return std::filesystem::file_size(folder_.File("Orvex.dat"), error) > 0 && !error;
  })) << "servicesim did not map its station: "
      << testing::PrintToString(folder_.ReadUtf8Lines("servicesim.out"));
  // The gateway is started only after Orvex.dat holds the station's port.
  gateway_ = folder_.Start("KelmarHand", {"--headless"});
  // servicesim gets up to 150 seconds to finish its service and exit with 0.
  EXPECT_EQ(folder_.WaitExit(sim, 150000), 0) << "servicesim did not end well";
  folder_.Stop(gateway_);

  std::vector<json> ledger;
  std::ifstream lines(out + "/ledger.jsonl");
  for (std::string line; std::getline(lines, line);) ledger.push_back(json::parse(line));
  std::map<std::string, int> successes;
  for (const json& entry : ledger) {
    // Every ledger line must carry all of these keys, whatever its outcome.
    for (const char* key : {"id", "handheld", "station", "waiter", "kind", "code", "keyedMs",
                            "firstPacketMs", "lastPacketMs", "firstScreenMs", "screens", "outcome",
                            "airtimeFloorMs", "repeats", "retryOf"})
      ASSERT_TRUE(entry.contains(key)) << key << " missing in " << entry.dump();
    // For a success, the last packet goes out no later than the first screen comes back, and the
    // airtime floor is positive.
    if (entry["outcome"] == "success") {
      ++successes[entry["kind"]];
      EXPECT_LE(entry["lastPacketMs"].get<long long>(), entry["firstScreenMs"].get<long long>());
      EXPECT_GT(entry["airtimeFloorMs"].get<int>(), 0);
    }
  }
  // Each handheld powers on exactly once; logins and table openings reach at least one per
  // handheld, and at least 3 orders succeed.
  EXPECT_EQ(successes["POWER"], kHandhelds);
  EXPECT_GE(successes["DL"], kHandhelds);
  EXPECT_GE(successes["KT"], kHandhelds);
  EXPECT_GE(successes["DC"], 3);
  std::ifstream gaps_file(out + "/pollgaps.json");
  json gaps = json::parse(gaps_file);
  // A positive largest gap is expected for each of the four handhelds and for the station's port.
  for (const char* key : {"1", "2", "3", "4", "COM1"})
    EXPECT_GT(gaps[key]["maxGapMs"].get<long long>(), 0) << key;

  const char* port = std::getenv("KELMAR_DB_PORT");
  // The reconciliation reads the same database the service ran against.
  pid_t reconcile =
      folder_.Start("servicesim", {"reconcile", "--ledger", out + "/ledger.jsonl", "--db-port",
                                   port != nullptr ? port : "3308", "--out", out});
  EXPECT_EQ(folder_.WaitExit(reconcile, 60000), 0)
      << folder_.ReadUtf8Lines("servicesim.out").size() << " lines; see " << out;
  std::ifstream result_file(out + "/reconcile.json");
  json result = json::parse(result_file);
  EXPECT_TRUE(result["holds"].get<bool>()) << result.dump(1);
  // The orders the reconciliation counts in the POS must equal the DC successes in the ledger.
  EXPECT_EQ(result["counts"]["orders"]["inPos"], successes["DC"]);
}

}  // namespace

namespace {

// Impossible arguments are refused with a message, before any station is opened.
TEST(ServiceSimArguments, ImpossibleRunsAndReconciliationsAreRefused) {
  ProgramFolder folder({"servicesim"});
  const std::string out = folder.File("out");
  // Prepended to every run case; the reconcile case takes only its own arguments.
  const std::vector<std::string> base = {"run",       "--folder", folder.path(), "--out", out,
                                         "--minutes", "1",        "--seed",      "1"};
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {{"--stations", "9", "--handhelds", "1"}, 1, "--stations must be 1 to 8"},
      {{"--stations", "0", "--handhelds", "1"}, 1, "--stations must be 1 to 8"},
      {{"--stations", "8", "--handhelds", "31"}, 1, "at most 240"},
      {{"--stations", "1", "--handhelds", "2", "--damage", "101"}, 1, "percentage"},
      {{"--stations", "1", "--handhelds", "2", "--think-ms", "5:1"}, 1, "MIN:MAX"},
      {{"--stations", "1", "--handhelds", "2", "--profile", "dinner"}, 1, "lunch or steady"},
      // Everything possible, but the folder holds no data files.
      {{"--stations", "1", "--handhelds", "2"}, 1, "cannot read"},
      {{"reconcile", "--ledger", folder.File("none.jsonl"), "--out", out}, 2, "cannot read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    if (arguments[0] != "reconcile") arguments.insert(arguments.begin(), base.begin(), base.end());
    // The old output is removed so the search below reads only this run's messages.
    std::filesystem::remove(folder.File("servicesim.out"));
    pid_t pid = folder.Start("servicesim", arguments);
    const int status = folder.WaitExit(pid, 20000);
    // The process must end through exit, not a signal, before its status is compared.
    ASSERT_TRUE(WIFEXITED(status)) << c.message;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.message;
    std::string output;
    for (const std::string& line : folder.ReadUtf8Lines("servicesim.out")) output += line + "\n";
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // No settings file appears, so a refusal comes before any station is written.
    EXPECT_FALSE(std::filesystem::exists(folder.File("Orvex.dat"))) << c.message;
  }
}

}  // namespace
