// Gateway time of a DC order of 20 dish lines (two set meals, practices on half the lines)
// from the request entering the command processor to the body being posted, and the
// statements it runs, against as many bare "select 1" round trips in a row as the order
// has distinct statements (each runs once per request), on the private MariaDB server
// (scripts/mariadb-start; port KELMAR_DB_PORT or 3308). The POS server is
// replaced by a transport that notes the time and answers at once. Goal: within 1.5 times
// the round trips. The same statements replayed as fixed texts show how much of the time
// is the database's, and the rest is the gateway's own work. Medians of 300 orders, each
// followed by its round trips and its replay, so all three see the same machine load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "exchange/gbk.h"
#include "gateway/commands/command_processor.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "support/bench_database.h"

namespace {

using Clock = std::chrono::steady_clock;
using gateway::Database;

constexpr int kSamples = 300;

// Codes of this benchmark only, removed again at the end: dishes B0101..., set meals B1
// and B3, customer requests 901 and 902, handheld B02.
const char* const kCleanup[] = {
    " delete from tbl_handzr_code where handzr_code like 'B%' and group_type in ('GD','TC')",
    " delete from tbl_goods_practice_handzr where handzr_code in ('901','902')",
    " delete from tbl_handzr_set where hand_type='ZR' and hand_code='B02'"};

Database& Connection() {
  static Database* db = [] {
    Database* connection = bench_support::ConnectBenchDatabase();
    for (const char* statement : kCleanup) connection->Execute(statement);
    connection->Execute(
        " insert into "
        "tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,handzr_code) "
        "select 'GD',sku_id,sku_code,'',concat('B',substring(goods_code,2)) from tbl_goods_item "
        "where goods_type in ('1','2','3','9')");
    connection->Execute(
        " insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,handzr_code) values "
        "('TC',300101,'TC300101','B1'),('TC',300103,'TC300103','B3')");
    connection->Execute(
        " insert into "
        "tbl_goods_practice_handzr(practice_oldid,practice_id1,practice_id,practice_name,"
        "practice_item_id,practice_item_name,is_active,handzr_code) values "
        "(61,6101,601,'la',60101,'no chili',1,'901'),(62,6202,602,'kw',60202,'less oil',1,'902')");
    connection->Execute(
        " insert into "
        "tbl_handzr_set(hand_type,hand_code,account_id,account_code,account_loginname,account_name,"
        "account_token) values('ZR','B02',10001,'A001','zhangsan','zs','token-of-the-benchmark')");
    return connection;
  }();
  return *db;
}

// One record of the request as the radio driver writes it.
std::string Record(const char* dish, const char* quantity, const char* requests,
                   const char* set_meal) {
  char line[80];
  std::snprintf(line, sizeof line, "%-7s %-5s %-4s %-12s %-2s %-1s %-8s A001 %-2s", "1003", dish,
                quantity, requests, set_meal, "0", "12:30:05", "04");
  return line;
}

// 20 dish lines: 双人商务套餐 (6 items) and 工作午餐 (3 items) with 11 single dishes;
// customer requests on 10 lines.
exchange::Lines OrderRequest() {
  exchange::Lines lines{"DC   B02", Record("", "", "901902", "")};
  const char* set_one[] = {"B0201", "B0202", "B0501", "B0404", "B0602", "B0604"};
  const char* set_three[] = {"B0201", "B0501", "B0404"};
  const char* singles[] = {"B0101", "B0102", "B0203", "B0204", "B0205", "B0301",
                           "B0402", "B0502", "B0601", "B0703", "B0104"};
  for (int i = 0; i < 6; ++i) lines.push_back(Record(set_one[i], "1", i % 2 ? "901" : "", "B1"));
  for (int i = 0; i < 3; ++i) lines.push_back(Record(set_three[i], "1", i == 0 ? "902" : "", "B3"));
  for (int i = 0; i < 11; ++i)
    lines.push_back(Record(singles[i], i % 3 ? "2" : "1.5", i % 2 ? "" : "901902", ""));
  return lines;
}

double Median(std::vector<double>& samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

class NullPane : public gateway::LogPane {
 public:
  bool IsEmpty() const override { return true; }
  void AddLine(const std::string&) override {}
};

void BM_OrderTwentyLines(benchmark::State& state) {
  Database& db = Connection();
  gateway::Config config;
  config.is_use_goods_code_set = 1;
  config.is_use_tc_code_set = 1;
  gateway::Identity identity;
  gateway::PosInfo pos_info = gateway::LoadPosInfo(db);
  gateway::BusinessDay day;
  NullPane pane;
  gateway::Logger log("/tmp/kelmar-order-bench-log", &pane);
  Clock::time_point posted;
  size_t entries = 0;
  gateway::PosContext pos{
      config, identity, pos_info, day, log, db, [&](const std::string&, const std::string& body) {
        posted = Clock::now();
        entries = body.size();
        return std::string(R"({"success":true,"msg":"ok"})");
      }};
  gateway::CommandContext context{log, config, db, &pos};
  gateway::CommandProcessor processor(context);
  const exchange::Lines request = OrderRequest();

  int statements = 0;
  std::set<std::string> distinct;
  std::vector<std::string> texts;
  db.SetStatementObserver([&](const std::string& text) {
    ++statements;
    distinct.insert(text);
    texts.push_back(text);
  });
  for (auto _ : state) {
    std::vector<double> order_us, select_us, statements_us;
    int order_statements = 0;
    size_t distinct_statements = 0;
    for (int i = 0; i < kSamples; ++i) {
      exchange::Lines lines = request;
      statements = 0;
      distinct.clear();
      texts.clear();
      Clock::time_point start = Clock::now();
      processor.Process(lines);
      order_us.push_back(std::chrono::duration<double, std::micro>(posted - start).count());
      if (lines.size() < 2 || lines[1] != exchange::G("点菜成功！ok")) {
        std::fprintf(stderr, "the order failed: %s\n", exchange::ToUtf8(lines.back()).c_str());
        std::exit(1);
      }
      order_statements = statements;
      distinct_statements = distinct.size();
      // The same statements as fixed texts, their results read: the database's share.
      std::vector<std::string> order_texts = texts;
      Clock::time_point texts_start = Clock::now();
      for (const auto& text : order_texts) {
        if (text.compare(0, 7, " update") == 0) {
          db.Execute(gateway::Sql(text));
          continue;
        }
        gateway::Query query(db);
        query.Open(gateway::Sql(text));
        for (query.First(); !query.Eof(); query.Next())
          benchmark::DoNotOptimize(query.Field(size_t{0}));
      }
      statements_us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - texts_start).count());
      // As many bare round trips in a row as the order has distinct statements.
      Clock::time_point select_start = Clock::now();
      for (size_t k = 0; k < distinct_statements; ++k) {
        gateway::Query query(db);
        query.Open("select 1");
        benchmark::DoNotOptimize(query.Field(size_t{0}));
      }
      select_us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - select_start).count());
    }
    double order = Median(order_us);
    double round_trips = Median(select_us);
    state.counters["order_to_post_median_us"] = order;
    state.counters["statements"] = order_statements;
    state.counters["distinct_statements"] = static_cast<double>(distinct_statements);
    state.counters["select1_median_us"] = round_trips / static_cast<double>(distinct_statements);
    state.counters["ratio"] = order / round_trips;
    double fixed = Median(statements_us);
    state.counters["statements_as_fixed_text_median_us"] = fixed;
    // What the database does with these statements beyond a bare round trip, and what is
    // left for the gateway's own work (lines, JSON, the body's log line).
    state.counters["fixed_text_ratio"] = fixed / round_trips;
    state.counters["gateway_own_median_us"] = order - fixed;
    state.counters["body_bytes"] = static_cast<double>(entries);
  }
  db.SetStatementObserver(nullptr);
}

// One statement of each kind the order runs, alone in a tight loop: what the server does
// for it beyond a bare round trip ("select a.*" rows of some 60 columns converted to GBK,
// the join through the mapping table, which has no index on its codes).
void BM_Statement(benchmark::State& state, const char* text) {
  Database& db = Connection();
  for (auto _ : state) {
    gateway::Query query(db);
    query.Open(text);
    benchmark::DoNotOptimize(query.Field(size_t{0}));
  }
}

BENCHMARK(BM_OrderTwentyLines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Statement, select_1, "select 1")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Statement, dish,
                  " select a.*,b.handzr_code from tbl_goods_item a,tbl_handzr_code b  where "
                  "a.sku_id=b.group_oldid and b.group_type='GD'  and b.handzr_code='B0201'")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Statement, item_goods, " select * from tbl_goods_item where sku_id='100201'")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(
    BM_Statement, practices,
    "select * from tbl_goods_practice_handzr where is_active=1  and handzr_code in ('901','902')")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Statement, groups,
                  "select * from tbl_combination_goods where is_del=0 and sku_id='300101'")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* statement : kCleanup) Connection().Execute(statement);
  return 0;
}
