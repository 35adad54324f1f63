// possim serves calls at the same time: calls on one table or one bill still exclude each
// other, answers held back by the latency overlap, and stopping ends calls in flight.
#include <sys/wait.h>

#include <functional>
#include <latch>
#include <set>
#include <thread>

#include "possim_fixture.h"
#include "support/wait.h"

namespace possim_test {
namespace {

// Runs `call(i)` for i = 0 … n-1 on n threads released at the same moment.
std::vector<Reply> AtOnce(int n, const std::function<Reply(int)>& call) {
  std::vector<Reply> replies(n);
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = call(i);
    });
  for (auto& thread : threads) thread.join();
  return replies;
}

bool Succeeded(const Reply& reply) {
  return reply.answered && reply.status == 200 && reply.json.is_object() &&
         reply.json.value("success", false);
}

class ConcurrencyTest : public PossimTest {};

TEST_F(ConcurrencyTest, CallsOnOneTableOrBillAtOnceExcludeEachOther) {
  std::string token = StaffToken();
  // Two waiters open each of the eight free hall tables at the same moment.
  const std::vector<std::string> tables = {"1001", "1002", "1004", "1005",
                                           "1007", "1008", "1009", "1010"};
  auto opened = AtOnce(16, [&](int i) {
    return possim_->PostJson("table/tableOperate",
                             KtBody(token, tables[i % 8], "2", Json::array()));
  });
  std::set<std::string> orders, bills, tables_won;
  for (const Reply& reply : opened) {
    if (!Succeeded(reply)) {
      EXPECT_EQ(reply.json.value("msg", "").rfind("桌台已开台：", 0), 0u) << reply.body;
      continue;
    }
    orders.insert(reply.json["data"]["orderNo"].get<std::string>());
    bills.insert(reply.json["data"]["billNo"].get<std::string>());
    tables_won.insert(reply.json["data"]["tableCode"].get<std::string>());
  }
  EXPECT_EQ(tables_won.size(), 8u);
  EXPECT_EQ(orders.size(), 8u) << "order numbers given twice";
  EXPECT_EQ(bills.size(), 8u) << "bill numbers given twice";
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_master"), "12");
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_sale"), "12");
  EXPECT_EQ(db_->Value("SELECT COUNT(DISTINCT order_key) FROM tbl_table_info WHERE table_code IN"
                       " ('1001','1002','1004','1005','1007','1008','1009','1010')"),
            "8");

  // Eight returns of one portion each on a bill that holds four of that dish.
  auto returned = AtOnce(8, [&](int) {
    return possim_->PostJson("order/refundGoods", RefundBody(token, "B0001", "100601", 1));
  });
  int carried_out = 0;
  for (const Reply& reply : returned) carried_out += Succeeded(reply) ? 1 : 0;
  EXPECT_EQ(carried_out, 4);
  EXPECT_EQ(db_->Value("SELECT SUM(goods_qty) FROM tbl_order_detail WHERE order_no ="
                       " 'ORD202612130001' AND sku_id = 100601 AND is_refund_goods = 1"),
            "4.000");
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_detail WHERE order_no = 'ORD202612130001'"
                       " AND sku_id = 100601 AND is_refund_goods <> 1"),
            "0");
}

// Sixteen calls with three seconds of latency each: more of them wait at once than the
// HTTP library's default of eight workers allows, and a fault set meanwhile still hits.
TEST_F(ConcurrencyTest, AnswersHeldByTheLatencyOverlap) {
  Possim slow({"--latency", "3000:3000"});
  ASSERT_EQ(slow.Post("/possim/fault", R"({"mode":"http500","count":4})").status, 200);
  const int tokens_before = std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token"));
  auto replies = AtOnce(16, [&](int) {
    return slow.Post("/vantry/login", LoginBody("A001", kDigest123456).dump(),
                     "application/json; charset=UTF-8", 60);
  });
  int ok = 0, failed = 0;
  for (const Reply& reply : replies) {
    ok += Succeeded(reply) ? 1 : 0;
    failed += reply.status == 500 ? 1 : 0;
  }
  EXPECT_EQ(ok, 12);
  EXPECT_EQ(failed, 4);
  EXPECT_GE(std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token")) - tokens_before, 12);
  Json calls = slow.Get("/possim/calls").json;
  EXPECT_GT(calls["maxHeld"].get<int>(), 8) << calls.dump();
  EXPECT_EQ(calls["held"], 0);
  EXPECT_EQ(calls["inFlight"], 0);
}

// SIGTERM while answers are held back and a client keeps an idle connection open: possim
// ends at once, without answering the held calls (their operations were carried out).
TEST_F(ConcurrencyTest, StopEndsCallsInFlightAtOnce) {
  auto stopping = std::make_unique<Possim>(std::vector<std::string>{"--latency", "60000:60000"});
  httplib::Client idle("127.0.0.1", stopping->port());
  idle.set_keep_alive(true);
  ASSERT_TRUE(idle.Get("/possim/calls"));
  const int tokens_before = std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token"));
  std::vector<Reply> held(3);
  std::vector<std::thread> callers;
  for (auto& reply : held)
    callers.emplace_back([&] {
      reply = stopping->Post("/vantry/login", LoginBody("A001", kDigest123456).dump(),
                             "application/json; charset=UTF-8", 90);
    });
  bool all_held =
      testing_support::WaitUntil([&] { return stopping->Get("/possim/calls").json["held"] == 3; });
  // The keep-alive wait is 5 s and the held answers 60 s: ending within 3 s ends both.
  EXPECT_EQ(stopping->Terminate(3000), 0) << stopping->Output();
  for (auto& caller : callers) caller.join();
  ASSERT_TRUE(all_held);
  for (const Reply& reply : held) EXPECT_FALSE(reply.answered) << reply.body;
  EXPECT_GE(std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token")) - tokens_before, 3);
  EXPECT_NE(stopping->Output().find("POST /vantry/login ok (stopped)"), std::string::npos)
      << stopping->Output();
}

}  // namespace
}  // namespace possim_test
