// Gateway time for a KT request (request lines in -> reply lines out) against the bare
// parts it is made of: the same tableOperate POST to the POS substitute and the same two
// database round trips (the handheld's account and the waiter), each timed alone.
//
//   scripts/mariadb-start && build/bench/bench_posapi [requests]
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "exchange/gbk.h"
#include "gateway/commands/command_processor.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_transport.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

// Runs `work` `runs` times, timing each call on the steady clock, and returns the middle of the
// sorted times. With an even count it takes the upper of the two middle values: runs of 10, 20, 30
// and 40 us give 30. `runs` must be at least 1, since the result reads micros[size / 2].
double MedianMicros(int runs, const std::function<void()>& work) {
  std::vector<double> micros;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  return micros[micros.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gateway;
  // The request count comes from the first argument, and is 1000 without one.
  int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  // Starts the POS substitute on port 18091 and waits until possim.out has a line before any POST
  // is sent; the benchmark ends with 1 if that never happens.
  testing_support::ProgramFolder folder({"possim"});
  const int port = 18091;
  folder.Start("possim", {"--port", std::to_string(port)});
  if (!testing_support::WaitUntil([&] { return !folder.ReadUtf8Lines("possim.out").empty(); }))
    return 1;

  Config config;
  Identity identity = DeriveIdentity(folder.path());
  Database db;
  if (!ConnectLocalDb(db, config)) {
    std::fprintf(stderr, "no database: start it with scripts/mariadb-start\n");
    return 1;
  }
  PosInfo pos_info = LoadPosInfo(db);
  BusinessDay day;
  Logger log(folder.File("Log"), nullptr);
  std::string last_body;
  // The POST hook remembers each body the gateway builds in last_body, so the bare POST below
  // sends exactly the body of the last gateway run.
  PosContext pos{config,
                 identity,
                 pos_info,
                 day,
                 log,
                 db,
                 [&](const std::string& path, const std::string& body) {
                   last_body = body;
                   return PostPosJson(PosUrl("127.0.0.1", path, port), body);
                 }};
  CommandContext context{log, config, db, &pos};
  CommandProcessor processor(context);

  // Logs handheld 901 in first. A reply whose second line starts with "1 " counts as success;
  // anything else prints the last reply line and ends the run.
  exchange::Lines login{"DL   901", "SN00000901 A001 123456"};
  processor.Process(login);
  if (login.size() < 2 || login[1].rfind("1 ", 0) != 0) {
    std::fprintf(stderr, "login failed: %s\n", exchange::ToUtf8(login.back()).c_str());
    return 1;
  }
  const exchange::Lines kt{"KT   901", "1007 4  02"};
  exchange::Lines reply;
  // Each run copies the request into reply, because Process turns the lines it is given into the
  // reply lines in place.
  double gateway_us = MedianMicros(runs, [&] {
    reply = kt;
    processor.Process(reply);
  });
  std::printf("last reply: %s\n", exchange::ToUtf8(reply.back()).c_str());

  // The same POST alone.
  std::string url = PosUrl("127.0.0.1", "table/tableOperate", port);
  // Reuses last_body from the final gateway run, so both timings POST the same bytes.
  double http_us = MedianMicros(runs, [&] { PostPosJson(url, last_body); });

  // The same two statements alone, on a bare connection.
  MYSQL* bare = mysql_init(nullptr);
  // The bare connection uses GBK, as the gateway's queries do, so the character set does not
  // differ between the two timings.
  mysql_optionsv(bare, MYSQL_SET_CHARSET_NAME, "gbk");
  if (!mysql_real_connect(bare, "127.0.0.1", "root", "fjordex", "db_localserver", 3308, nullptr, 0))
    return 1;
  // Results are stored and freed unread; query errors are not checked, so only the round trip is
  // timed.
  auto run = [&](const std::string& sql) {
    mysql_real_query(bare, sql.data(), sql.size());
    mysql_free_result(mysql_store_result(bare));
  };
  double account_us = MedianMicros(
      runs, [&] { run(" select * from tbl_handzr_set where hand_type='ZR' and hand_code='901'"); });
  double waiter_us = MedianMicros(runs, [&] {
    run(" select a.account_id,a.account_code,a.login_name,a.user_name  from tbl_user_account a "
        "left join "
        "tbl_short_account b on a.account_id=b.account_id and b.is_active=1 and b.is_del=0  where "
        "a.is_active=1  "
        "and (b.short_login_name='02' or a.account_code='02' or a.login_name='02' )");
  });
  mysql_close(bare);
  // Removes handheld 901's row from tbl_handzr_set, the row the account lookup reads.
  db.Execute(Sql("DELETE FROM tbl_handzr_set WHERE hand_code='901'"));

  // The ratio compares the gateway with the sum of its bare parts: 1300 us against 600 + 400 + 300
  // us gives 1.00, and 1300 against 1000 gives 1.30, right at the goal.
  double bare_us = http_us + account_us + waiter_us;
  std::printf("KT through the gateway   %8.1f us (median of %d)\n", gateway_us, runs);
  std::printf("bare tableOperate POST   %8.1f us\n", http_us);
  std::printf("bare account lookup      %8.1f us\n", account_us);
  std::printf("bare waiter lookup       %8.1f us\n", waiter_us);
  std::printf("ratio                    %8.2f (goal: within 1.30)\n", gateway_us / bare_us);
  return 0;
}
