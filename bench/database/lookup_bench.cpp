// Cost of the mapping lookups that every handheld order runs (GetOpenTable,
// GetHandAccount) against a bare "select 1" round trip on the same connection to the
// private MariaDB server (scripts/mariadb-start; port KELMAR_DB_PORT or 3308). The
// lookups should stay within 1.5 times the round trip: escaping, building the statement
// and reading the row by column name must cost little next to the network.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/mapping/lookups.h"
#include "support/bench_database.h"

namespace {

using gateway::Database;

constexpr int kSamples = 10000;

// One connection for every benchmark, in autocommit as the gateway runs; a handheld row
// exists for GetHandAccount until the program ends.
Database& Connection() {
  static Database* db = [] {
    Database* connection = bench_support::ConnectBenchDatabase();
    connection->Execute(" delete from tbl_handzr_set where hand_type='ZR' and hand_code='B01'");
    connection->Execute(
        " insert into "
        "tbl_handzr_set(hand_type,hand_code,account_id,account_code,account_loginname,account_name,"
        "account_token) values('ZR','B01',10001,'A001','zhangsan','zs','token-of-the-benchmark')");
    return connection;
  }();
  return *db;
}

const gateway::Config& Settings() {
  static gateway::Config config;
  return config;
}

void SelectOne(Database& db) {
  gateway::Query query(db);
  query.Open("select 1");
  benchmark::DoNotOptimize(query.Field(size_t{0}));
}

void OpenTable(Database& db) {
  auto table = gateway::GetOpenTable(db, Settings(), "1003");
  if (table.order_key.empty()) std::abort();
  benchmark::DoNotOptimize(table);
}

// The statement GetOpenTable sends, as fixed text and read the same way: what is left
// between this and GetOpenTable is the layer's own work on values and rows.
void OpenTableFixedText(Database& db) {
  gateway::Query query(db);
  query.Open(
      " select a.table_id,a.table_code,a.table_status,a.order_key,b.bill_no,b.table_name  from "
      "tbl_table_info "
      "a,tbl_order_sale b  where a.order_key=b.order_no and a.table_id=b.table_id and "
      "a.is_active=1 and a.is_del=0  "
      "and a.table_status in (1,3,4,5)  and a.table_code='1003'");
  query.Last();
  benchmark::DoNotOptimize(query.Field("order_key"));
  benchmark::DoNotOptimize(query.Field("bill_no"));
  benchmark::DoNotOptimize(query.Field("table_id"));
  benchmark::DoNotOptimize(query.Field("table_code"));
  benchmark::DoNotOptimize(query.Field("table_name"));
}

void HandAccount(Database& db) {
  auto account = gateway::GetHandAccount(db, "B01");
  if (account.account_token.empty()) std::abort();
  benchmark::DoNotOptimize(account);
}

void BM_SelectOne(benchmark::State& state) {
  for (auto _ : state) SelectOne(Connection());
}
void BM_GetOpenTable(benchmark::State& state) {
  for (auto _ : state) OpenTable(Connection());
}
void BM_GetHandAccount(benchmark::State& state) {
  for (auto _ : state) HandAccount(Connection());
}

double MedianMicroseconds(std::vector<double>& samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// The figures of record: 10 000 calls of each, interleaved so that the three see the same
// machine load, each call timed alone; the medians and the two ratios as counters.
void BM_LookupMedians(benchmark::State& state) {
  Database& db = Connection();
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto&& call) {
    auto start = Clock::now();
    call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    std::vector<double> select_one, open_table, fixed_text, hand_account;
    for (auto* samples : {&select_one, &open_table, &fixed_text, &hand_account})
      samples->reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      select_one.push_back(timed([&] { SelectOne(db); }));
      open_table.push_back(timed([&] { OpenTable(db); }));
      fixed_text.push_back(timed([&] { OpenTableFixedText(db); }));
      hand_account.push_back(timed([&] { HandAccount(db); }));
    }
    double base = MedianMicroseconds(select_one);
    double table = MedianMicroseconds(open_table);
    double fixed = MedianMicroseconds(fixed_text);
    double account = MedianMicroseconds(hand_account);
    state.counters["select1_median_us"] = base;
    state.counters["GetOpenTable_median_us"] = table;
    state.counters["GetOpenTable_fixed_text_median_us"] = fixed;
    state.counters["GetHandAccount_median_us"] = account;
    state.counters["GetOpenTable_ratio"] = table / base;
    state.counters["GetHandAccount_ratio"] = account / base;
  }
}

BENCHMARK(BM_SelectOne);
BENCHMARK(BM_GetOpenTable);
BENCHMARK(BM_GetHandAccount);
BENCHMARK(BM_LookupMedians)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Connection().Execute(" delete from tbl_handzr_set where hand_type='ZR' and hand_code='B01'");
  return 0;
}
