// Cost of the gateway's data on a generated menu of 2 000 dishes, 100 set meals (500
// contents) and 300 tables, on the private MariaDB server (scripts/mariadb-start; port
// KELMAR_DB_PORT or 3308): SyncAllMaps, its first pass (every item new) and its second
// (nothing new), against the same statements replayed as fixed text; and WriteHandDataFiles
// against its own eight SELECT statements alone. The gateway's own work (building the
// statements, cutting and padding fields, pinyin initials, writing the files) should stay
// within 1.5 times the statements. The generated menu lives in a transaction that is rolled
// back at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/data_files.h"
#include "gateway/mapping/map_sync.h"
#include "support/bench_database.h"

namespace {

using gateway::Database;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 20;

// Numbers 1..n as a derived table s(n).
std::string Numbers(int n) {
  return "(with recursive s(n) as (select 1 union all select n+1 from s where n<" +
         std::to_string(n) + ") select n from s) s";
}

void Exec(Database& db, const std::string& utf8_sql) {
  db.Execute(exchange::G(utf8_sql));
}

// The generated menu: dishes with names of the demo's dishes and a number, in the seven
// categories; set meals of five dishes each; tables. No mapping rows yet.
void GenerateMenu(Database& db) {
  Exec(db,
       "insert into tbl_goods_item(sku_id,sku_code,goods_id,goods_code,goods_name,goods_type,"
       "cat_id,cat_code,cat_name,sale_unit,sales_price) select 800000+s.n,concat('BSKU',s.n),"
       "800000+s.n,concat('B',s.n),concat(elt(1+s.n%8,'宫保鸡丁','鱼香肉丝','麻婆豆腐',"
       "'秘制红烧肉配虎皮鹌鹑蛋','清蒸鲈鱼','西湖牛肉羹','扬州炒饭','Ａ级T骨牛排'),s.n),'2',"
       "c.category_id,c.category_code,c.category_name,'份',s.n%300+0.5 from " +
           Numbers(2000) + " join tbl_goods_category c on c.category_id=1001+s.n%7");
  Exec(db,
       "insert into tbl_goods_item(sku_id,sku_code,goods_id,goods_code,goods_name,goods_type,"
       "cat_id,sale_unit,sales_price) select 810000+s.n,concat('BTC',s.n),810000+s.n,"
       "concat('T',s.n),concat('双人商务套餐',s.n),'4',2001,'套',s.n+100 from " +
           Numbers(100));
  Exec(db,
       "insert into tbl_table_info(table_id,table_code,table_name,sort_index) select "
       "900000+s.n,concat('B',s.n),concat('大厅',s.n,'号'),1000+s.n from " +
           Numbers(300));
}

// Every item with its mapping row and a code, and the set-meal contents, as the
// synchronisation and the editor leave them.
void AssignCodes(Database& db) {
  Exec(db, "delete from tbl_handzr_code where group_type='GT'");
  Exec(db,
       "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
       "handzr_code) select 'GT',category_id,category_code,category_name,right(category_code,2)"
       " from tbl_goods_category where category_type=1 and category_level=3");
  Exec(db,
       "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
       "handzr_code) select if(goods_type='4','TC','GD'),sku_id,sku_code,goods_name,"
       "lpad(sku_id%100000,5,'0') from tbl_goods_item where sku_id>=800000");
  Exec(db,
       "insert into tbl_goods_son_handzr(sku_id,sku_code,combination_sort_index,com_type,"
       "sub_sku_id,sub_goods_sale_unit,son_price,convert_ratio) select 810000+s.n div 5,"
       "concat('BTC',s.n div 5),s.n%5,1,800001+s.n,'份',12.5,1 from " +
           Numbers(500) + " where s.n div 5 between 1 and 100");
  Exec(db,
       "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,"
       "handzr_code) select 'TB',table_id,table_code,table_name,right(table_code,3) from "
       "tbl_table_info where table_id>900000");
}

Database& Connection() {
  static Database* db = [] {
    Database* connection = bench_support::ConnectBenchDatabase();
    connection->Execute("set session max_recursive_iterations=10000");
    connection->Execute("start transaction");
    GenerateMenu(*connection);
    return connection;
  }();
  return *db;
}

double Median(std::vector<double>& samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

template <typename Call>
double TimedMs(Call&& call) {
  auto start = Clock::now();
  call();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Replays statements as fixed text, results fetched where there are any.
void Replay(Database& db, const std::vector<std::string>& statements) {
  for (const std::string& text : statements) {
    size_t start = text.find_first_not_of(' ');
    bool reads = start != std::string::npos &&
                 (text.compare(start, 6, "select") == 0 || text.compare(start, 6, "SELECT") == 0);
    if (reads) {
      gateway::Query query(db);
      query.Open(gateway::Sql(text));
      benchmark::DoNotOptimize(query.RowCount());
    } else {
      db.Execute(gateway::Sql(text));
    }
  }
}

// SyncAllMaps on the generated menu: the first pass finds every generated item new, the
// second finds nothing; each against its own statements replayed as fixed text. Every
// sample starts from the menu without mapping rows (a savepoint).
void BM_SyncAllMaps(benchmark::State& state) {
  Database& db = Connection();
  std::string folder = std::filesystem::temp_directory_path() / "kelmar-bench-sync";
  gateway::Logger log(folder + "/Log", nullptr);
  for (auto _ : state) {
    std::vector<double> first, second, first_replay, second_replay;
    size_t first_statements = 0, second_statements = 0;
    for (int i = 0; i < kSamples / 4; ++i) {
      db.Execute("savepoint before_sync");
      std::vector<std::string> first_texts, second_texts;
      db.SetStatementObserver([&](const std::string& text) { first_texts.push_back(text); });
      first.push_back(TimedMs([&] { gateway::SyncAllMaps(db, log); }));
      db.SetStatementObserver([&](const std::string& text) { second_texts.push_back(text); });
      second.push_back(TimedMs([&] { gateway::SyncAllMaps(db, log); }));
      db.SetStatementObserver(nullptr);
      db.Execute("rollback to savepoint before_sync");
      first_replay.push_back(TimedMs([&] { Replay(db, first_texts); }));
      second_replay.push_back(TimedMs([&] { Replay(db, second_texts); }));
      db.Execute("rollback to savepoint before_sync");
      first_statements = first_texts.size();
      second_statements = second_texts.size();
    }
    double first_ms = Median(first), second_ms = Median(second);
    double first_replay_ms = Median(first_replay), second_replay_ms = Median(second_replay);
    state.counters["first_pass_statements"] = static_cast<double>(first_statements);
    state.counters["first_pass_median_ms"] = first_ms;
    state.counters["first_pass_replay_median_ms"] = first_replay_ms;
    state.counters["first_pass_ratio"] = first_ms / first_replay_ms;
    state.counters["second_pass_statements"] = static_cast<double>(second_statements);
    state.counters["second_pass_median_ms"] = second_ms;
    state.counters["second_pass_replay_median_ms"] = second_replay_ms;
    state.counters["second_pass_ratio"] = second_ms / second_replay_ms;
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SyncAllMaps)->Iterations(1)->Unit(benchmark::kMillisecond);

// The figures of record, interleaved so that all three see the same machine load: the
// eight statements alone (sent as the text WriteHandDataFiles sends, results fetched), the
// records built in memory, and the whole run with the files written.
void BM_WriteHandDataFiles(benchmark::State& state) {
  Database& db = Connection();
  AssignCodes(db);
  gateway::Config config;
  config.is_use_goods_code_set = 1;
  std::string folder = std::filesystem::temp_directory_path() / "kelmar-bench-data-files";
  std::filesystem::create_directories(folder);
  gateway::Logger log(folder + "/Log", nullptr);

  std::vector<std::string> statements;
  db.SetStatementObserver([&](const std::string& text) { statements.push_back(text); });
  auto first = gateway::WriteHandDataFiles(db, config, folder, {}, log);
  db.SetStatementObserver(nullptr);
  if (!first.ok || statements.size() != 8) std::abort();
  size_t records = 0;
  for (const auto& file : first.written) records += file.records;

  for (auto _ : state) {
    std::vector<double> selects, built, written;
    for (int i = 0; i < kSamples; ++i) {
      selects.push_back(TimedMs([&] {
        for (const std::string& text : statements) {
          gateway::Query query(db);
          query.Open(gateway::Sql(text));
          benchmark::DoNotOptimize(query.RowCount());
        }
      }));
      built.push_back(TimedMs([&] {
        for (gateway::HandDataFile file : gateway::kHandDataFiles)
          benchmark::DoNotOptimize(gateway::HandDataFileRecords(db, config, file, {}));
      }));
      written.push_back(TimedMs([&] {
        if (!gateway::WriteHandDataFiles(db, config, folder, {}, log).ok) std::abort();
      }));
    }
    double select_ms = Median(selects), built_ms = Median(built), written_ms = Median(written);
    state.counters["records"] = static_cast<double>(records);
    state.counters["selects_median_ms"] = select_ms;
    state.counters["records_built_median_ms"] = built_ms;
    state.counters["WriteHandDataFiles_median_ms"] = written_ms;
    state.counters["formatting_ms"] = built_ms - select_ms;
    state.counters["writing_ms"] = written_ms - built_ms;
    state.counters["ratio"] = written_ms / select_ms;
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_WriteHandDataFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Connection().Execute("rollback");
  return 0;
}
