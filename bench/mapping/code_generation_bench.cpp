// Cost of the mapping editor's batch generation on a menu of 10 000 and 50 000 dishes
// (besides the demo's), on the private MariaDB server (scripts/mariadb-start; port
// KELMAR_DB_PORT or 3308): GenerateMapCodes with numbered codes (a few numbers held by
// other dishes, passed over) and with the POS codes as source. Goal: 10 000 dishes within
// 2 s and 50 000 within 10 s, the cost per dish the same for both sizes (linear growth).
// Every sample runs on the generated menu in a transaction that is rolled back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "gateway/mapping/map_editor.h"
#include "support/bench_database.h"

namespace {

using gateway::Database;
using Clock = std::chrono::steady_clock;

void Exec(Database& db, const std::string& utf8_sql) {
  db.Execute(exchange::G(utf8_sql));
}

Database& Connection() {
  static Database* db = [] {
    Database* connection = bench_support::ConnectBenchDatabase();
    connection->Execute("set session max_recursive_iterations=100000");
    connection->Execute("start transaction");
    return connection;
  }();
  return *db;
}

// `n` dishes with their mapping rows and no code; every dish of the demo without a code,
// three of them holding numbers the generation must pass over.
void GenerateMenu(Database& db, int n) {
  const std::string numbers =
      "(with recursive s(n) as (select 1 union all select n+1 from s "
      "where n<" +
      std::to_string(n) + ") select n from s) s";
  Exec(db,
       "insert into tbl_goods_item(sku_id,sku_code,goods_id,goods_code,goods_name,goods_type,"
       "cat_id,sale_unit,sales_price) select 700000+s.n,concat('GSKU',s.n),700000+s.n,"
       "concat('C-',s.n),concat('宫保鸡丁',s.n),'2',1001,'份',38 from " +
           numbers);
  Exec(db,
       "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname) select "
       "'GD',sku_id,sku_code,goods_name from tbl_goods_item where sku_id>700000");
  Exec(db, "update tbl_handzr_code set handzr_code='' where group_type='GD'");
  Exec(db,
       "update tbl_handzr_code set handzr_code='n17 ' where group_type='GD' and "
       "group_oldid=100101");
  Exec(db,
       "update tbl_handzr_code set handzr_code='N999' where group_type='GD' and "
       "group_oldid=100102");
  Exec(db,
       "update tbl_handzr_code set handzr_code='N4000' where group_type='GD' and "
       "group_oldid=100103");
}

// range(0): generated dishes; range(1): 0 numbered codes, 1 the POS codes cut after "-".
void BM_GenerateMapCodes(benchmark::State& state) {
  Database& db = Connection();
  const int dishes = static_cast<int>(state.range(0));
  const bool pos_source = state.range(1) == 1;
  int changed = 0;
  for (auto _ : state) {
    db.Execute("savepoint before_generation");
    GenerateMenu(db, dishes);
    auto start = Clock::now();
    gateway::EditResult result =
        pos_source
            ? gateway::GenerateMapCodes(db, "GD", gateway::CodeSource::kPosCode, "-", "", "", "")
            : gateway::GenerateMapCodes(db, "GD", gateway::CodeSource::kNumbered, "", "", "N", "0");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    db.Execute("rollback to savepoint before_generation");
    if (!result.ok || result.changed < dishes) {
      state.SkipWithError(exchange::ToUtf8(result.message).c_str());
      break;
    }
    changed = result.changed;
  }
  state.counters["codes_given"] = changed;
  state.counters["per_dish_s"] = benchmark::Counter(
      static_cast<double>(changed),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_GenerateMapCodes)
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->ArgNames({"dishes", "pos_source"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Connection().Execute("rollback");
  return 0;
}
