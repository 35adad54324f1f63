/*
 * Runs one simulated service. It reads the menu, opens the ledger, creates the simulated stations
 * with their handhelds, and records each station's device in Orvex.dat under a COM port name. It
 * then starts one waiter thread for each handheld that owns tables. All waiters share one ledger
 * and one RunClock, whose interrupted flag is set on SIGINT or SIGTERM. After every thread joins,
 * each handheld's and each station's longest poll gap is written to pollgaps.json, and only then
 * are the stations stopped.
 */
#include "run.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "db.h"
#include "driver/admin/settings_file.h"
#include "exchange/file_names.h"
#include "ledger.h"
#include "menu.h"
#include "waiter.h"

namespace servicesim {
namespace {

// Set by the signal handler and read by the waiters through RunClock; being atomic, the handler's
// write is seen by the waiter threads.
std::atomic<bool> interrupted{false};
void OnStop(int) {
  interrupted = true;
}

// Own tables with a booking for today, from the POS database (read only); none when the
// database cannot be read.
std::vector<std::string> BookedTables(const RunOptions& options) {
  // Stays empty if connecting or querying throws DbError, so waiters then run with no booked
  // tables instead of the run failing.
  std::vector<std::string> tables;
  try {
    possim::Db db(possim::DbSettings{options.db_host, options.db_port, options.db_user,
                                     options.db_password, options.db_name});
    db.Connect();
    for (const possim::Row& row :
         db.Query({"SELECT DISTINCT table_brand FROM tbl_book_order WHERE order_status = 1", {}}))
      tables.push_back(row["table_brand"]);
  } catch (const possim::DbError&) {
  }
  return tables;
}

}  // namespace

// Returns the first rule broken, or an empty string; e.g. 4 stations × 60 handhelds is 240 and
// passes, 4 × 61 fails.
std::string CheckRunOptions(const RunOptions& o) {
  if (o.folder.empty() || o.out.empty()) return "--folder and --out are needed";
  if (o.stations < 1 || o.stations > 8) return "--stations must be 1 to 8";
  if (o.handhelds < 1 || o.stations * o.handhelds > 240)
    return "--handhelds must be at least 1, and stations × handhelds at most 240";
  if (!(o.minutes > 0)) return "--minutes must be more than 0";
  if (o.damage < 0 || o.damage > 100) return "--damage must be a percentage (0 to 100)";
  if (o.think_min_ms < 0 || o.think_max_ms < o.think_min_ms)
    return "--think-ms must be MIN:MAX with 0 <= MIN <= MAX";
  return "";
}

int RunService(const RunOptions& options) {
  Menu menu;
  std::string error;
  if (!ReadMenu(options.folder, &menu, &error)) {
    std::fprintf(stderr, "servicesim: %s\n", error.c_str());
    return 1;
  }
  ::mkdir(options.out.c_str(), 0755);
  Ledger ledger;
  const std::string ledger_path = exchange::JoinPath(options.out, "ledger.jsonl");
  if (!ledger.Open(ledger_path)) {
    std::fprintf(stderr, "servicesim: cannot write %s\n", ledger_path.c_str());
    return 1;
  }
  const int total = options.stations * options.handhelds;
  if (menu.tables.size() < static_cast<size_t>(total))
    std::fprintf(stderr, "servicesim: %zu tables for %d waiters: some waiters have none\n",
                 menu.tables.size(), total);
  const std::vector<std::string> booked = BookedTables(options);

  std::vector<std::unique_ptr<handheldsim::SimStation>> stations;
  for (int s = 1; s <= options.stations; ++s) {
    const std::string port = "COM" + std::to_string(s);
    auto station = handheldsim::SimStation::Create(port, &error);
    if (!station) {
      std::fprintf(stderr, "servicesim: %s\n", error.c_str());
      return 1;
    }
    station->set_radio_timing(options.timed);
    // Each station's damage seed comes from the run seed, e.g. seed 7 gives 218 for station 1 and
    // 219 for station 2.
    station->set_damage(options.damage, static_cast<uint32_t>(options.seed * 31 + s));
    station->set_keep_frames(false);
    for (int i = 1; i <= options.handhelds; ++i)
      station->AddHandheld(static_cast<uint8_t>((s - 1) * options.handhelds + i));
    if (!driver::SettingsFile(exchange::JoinPath(options.folder, "Orvex.dat"))
             .WriteSetting(port, station->device())) {
      std::fprintf(stderr, "servicesim: cannot write Orvex.dat in %s\n", options.folder.c_str());
      return 1;
    }
    std::printf("%s %s\n", port.c_str(), station->device().c_str());
    stations.push_back(std::move(station));
  }
  std::fflush(stdout);

  struct sigaction action {};
  action.sa_handler = OnStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  for (auto& station : stations) station->Start();

  RunClock clock;
  clock.start = std::chrono::steady_clock::now();
  // A fractional --minutes is kept: 0.5 gives 30000 ms of keying, and give_up allows a further 60
  // seconds.
  clock.stop_keying =
      clock.start + std::chrono::milliseconds(static_cast<int64_t>(options.minutes * 60000));
  clock.give_up = clock.stop_keying + std::chrono::seconds(60);
  clock.interrupted = &interrupted;
  clock.think_min_ms = options.think_min_ms;
  clock.think_max_ms = options.think_max_ms;
  clock.lunch = options.lunch;

  std::vector<std::unique_ptr<Waiter>> waiters;
  for (int h = 1; h <= total; ++h) {
    SessionSettings settings;
    settings.seed = options.seed;
    settings.handheld = h;
    settings.own_tables = OwnTables(menu.tables, h, total);
    // A handheld with no own tables gets no waiter, yet its number still fixes its station below.
    if (settings.own_tables.empty()) continue;
    for (const std::string& table : settings.own_tables)
      if (std::find(booked.begin(), booked.end(), table) != booked.end())
        settings.booked_tables.push_back(table);
    // For h = 5 with 2 handhelds per station, (5-1)/2+1 gives station 3.
    const int s = (h - 1) / options.handhelds + 1;
    waiters.push_back(std::make_unique<Waiter>(*stations[static_cast<size_t>(s - 1)], s, h,
                                               Session(menu, settings), ledger, clock,
                                               options.seed));
  }
  std::vector<std::thread> threads;
  // Each lambda holds a reference into waiters, which is not resized until every thread has
  // joined.
  for (auto& waiter : waiters) threads.emplace_back([&waiter] { waiter->Run(); });
  for (std::thread& thread : threads) thread.join();

  // Handhelds are keyed by number and stations by port name; it is filled before the stations are
  // stopped.
  nlohmann::json gaps = nlohmann::json::object();
  for (int h = 1; h <= total; ++h) {
    const int s = (h - 1) / options.handhelds + 1;
    stations[static_cast<size_t>(s - 1)]->With(
        static_cast<uint8_t>(h), [&](handheldsim::SimHandheld& handheld) {
          gaps[std::to_string(h)] = {{"maxGapMs", handheld.max_poll_gap_ms()},
                                     {"atMs", handheld.max_poll_gap_at_ms()}};
        });
  }
  for (auto& station : stations) {
    auto [gap, at] = station->MaxPollGap();
    gaps[station->port_name()] = {{"maxGapMs", gap}, {"atMs", at}};
  }
  for (auto& station : stations) station->Stop();
  std::ofstream(exchange::JoinPath(options.out, "pollgaps.json")) << gaps.dump(1) << "\n";
  std::printf("服务结束: %zu个服务员, 账本 %s\n", waiters.size(), ledger_path.c_str());
  return 0;
}

}  // namespace servicesim
