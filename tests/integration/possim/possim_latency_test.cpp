// The latency setting: the draws follow the median and 99th percentile they were given,
// repeat with the seed, and bad settings are refused on the test path and the command line.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "latency.h"
#include "possim_fixture.h"
#include "support/wait.h"

namespace possim_test {
namespace {

// Draws n values in order from the same generator, so a later call continues the sequence unless
// Reseed runs in between.
std::vector<int> Draws(possim::LatencySwitch& latency, int n) {
  std::vector<int> draws(n);
  for (int& draw : draws) draw = latency.Draw();
  return draws;
}

TEST(LatencyDraws, FollowTheMedianAndP99AndRepeatWithTheSeed) {
  // Seed 7 at construction; Reseed(7) below must repeat the same sequence.
  possim::LatencySwitch latency(7);
  latency.Set({200, 3000});
  std::vector<int> draws = Draws(latency, 20000);
  std::vector<int> sorted = draws;
  std::sort(sorted.begin(), sorted.end());
  // With 20000 sorted draws, index 10000 is the median and index 19800 the 99th percentile (0.99 ×
  // 20000). These are checked against 200 and 3000 within 12 and 300.
  EXPECT_NEAR(sorted[10000], 200, 12);
  EXPECT_NEAR(sorted[19800], 3000, 300);

  latency.Reseed(7);
  EXPECT_EQ(Draws(latency, 100), std::vector<int>(draws.begin(), draws.begin() + 100));
  latency.Reseed(8);
  EXPECT_NE(Draws(latency, 100), std::vector<int>(draws.begin(), draws.begin() + 100));

  // When the median equals the p99 there is no spread: every draw is exactly 500, and 0:0 gives 0.
  latency.Set({500, 500});
  EXPECT_EQ(Draws(latency, 3), std::vector<int>(3, 500));
  latency.Set({0, 0});
  EXPECT_EQ(Draws(latency, 3), std::vector<int>(3, 0));
}

class LatencyTest : public PossimTest {
 protected:
  Reply SetLatency(const std::string& body) { return possim_->Post("/possim/latency", body); }
};

TEST_F(LatencyTest, SetAtRunTimeAndBadSettingsRefused) {
  // The settings of a possim started without latency, compared as whole bodies, so member order
  // counts too.
  EXPECT_EQ(possim_->Get("/possim/latency").body, R"({"medianMs":0,"p99Ms":0,"seed":1})");
  Reply set = SetLatency(R"({"medianMs":200,"p99Ms":3000,"seed":42})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(possim_->Get("/possim/latency").body, R"({"medianMs":200,"p99Ms":3000,"seed":42})");

  const char* refused[] = {
      R"({"medianMs":300,"p99Ms":200})",  // median above the p99
      R"({"medianMs":0,"p99Ms":3000})",   // no median but a tail
      R"({"medianMs":200})",
      R"({"medianMs":"200","p99Ms":3000})",
      R"({"medianMs":-1,"p99Ms":3000})",
      R"({"medianMs":200,"p99Ms":600001})",
      R"({"medianMs":200,"p99Ms":3000,"seed":-5})",
      R"([200,3000])",
      "{",
  };
  // value("success", true) makes a reply without success fail the check, just like success true.
  for (const char* body : refused) {
    Reply reply = SetLatency(body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.json.value("success", true), false) << body;
  }
  // The refused settings left the earlier setting unchanged.
  EXPECT_EQ(possim_->Get("/possim/latency").body, R"({"medianMs":200,"p99Ms":3000,"seed":42})");

  // Set at run time, it holds the next call's answer back; switched off, it holds none.
  ASSERT_EQ(SetLatency(R"({"medianMs":1500,"p99Ms":1500})").status, 200);
  Reply held;
  // The login runs on its own thread because its answer is held about 1.5 s; meanwhile the main
  // thread polls /possim/calls until held reads 1.
  std::thread caller([&] { held = possim_->PostJson("login", LoginBody("A001", kDigest123456)); });
  EXPECT_TRUE(
      testing_support::WaitUntil([&] { return possim_->Get("/possim/calls").json["held"] == 1; }));
  caller.join();
  EXPECT_EQ(held.json["success"], true) << held.body;
  ASSERT_EQ(SetLatency(R"({"medianMs":0,"p99Ms":0})").status, 200);
  // Clearing the calls resets the counts, so maxHeld then covers only the login made after latency
  // was switched off.
  ASSERT_EQ(possim_->Delete("/possim/calls").status, 200);
  EXPECT_EQ(possim_->PostJson("login", LoginBody("A001", kDigest123456)).json["success"], true);
  EXPECT_EQ(possim_->Get("/possim/calls").json["maxHeld"], 0);
}

TEST_F(LatencyTest, CommandLineSetsItOrRefusesIt) {
  // --threads is checked through the threads member of /possim/calls.
  Possim started({"--latency", "5:50", "--seed", "9", "--threads", "4"});
  EXPECT_EQ(started.Get("/possim/latency").body, R"({"medianMs":5,"p99Ms":50,"seed":9})");
  EXPECT_EQ(started.Get("/possim/calls").json["threads"], 4);

  const std::vector<std::vector<std::string>> refused = {
      {"--latency", "300:200"}, {"--latency", "200"}, {"--latency", "0:5"},
      {"--latency", "a:b"},     {"--threads", "0"},   {"--seed", "-1"}};
  // One folder serves every refused run; each run must exit normally with code 2 within 10 s.
  testing_support::ProgramFolder folder({"possim"});
  for (const auto& arguments : refused) {
    pid_t pid = folder.Start("possim", arguments);
    int status = folder.WaitExit(pid, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2)
        << arguments[0] << " " << arguments[1];
  }
}

}  // namespace
}  // namespace possim_test
