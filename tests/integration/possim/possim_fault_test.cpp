// The fault switches answer the way a failing POS server would, for the count and path
// they were set for, from the admin path and from the command line.
#include <chrono>
#include <functional>

#include "possim_fixture.h"
#include "support/wait.h"

namespace possim_test {
namespace {

class FaultTest : public PossimTest {
 protected:
  Reply SetFault(const Json& fault) { return possim_->Post("/possim/fault", fault.dump()); }
  Reply TryLogin() { return possim_->PostJson("login", LoginBody("A001", kDigest123456)); }
};

bool IsCarriedOut(const Reply& reply) {
  return reply.answered && reply.status == 200 && reply.json.is_object() &&
         reply.json.value("success", false);
}

TEST_F(FaultTest, EachQuickFaultSpoilsTheAnswerItsWay) {
  struct Case {
    const char* mode;
    std::function<void(const Reply&)> check;
  };
  const Case cases[] = {
      {"http500", [](const Reply& r) { EXPECT_EQ(r.status, 500); }},
      {"notjson",
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_NE(r.body.find("success"), std::string::npos);
         EXPECT_TRUE(r.json.is_discarded()) << r.body;
       }},
      {"nosuccess",
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_TRUE(r.json.is_object()) << r.body;
         EXPECT_EQ(r.body.find("success"), std::string::npos) << r.body;
       }},
      {"drop", [](const Reply& r) { EXPECT_FALSE(r.answered); }},
  };
  // Other programs may log in on the same server meanwhile: count only this test's tokens.
  const int tokens_before = std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token"));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.mode);
    Reply set = SetFault({{"mode", test.mode}, {"count", 1}});
    ASSERT_EQ(set.json["success"], true) << set.body;
    Reply spoiled = TryLogin();
    test.check(spoiled);
    EXPECT_TRUE(IsCarriedOut(TryLogin())) << "the fault outlived its count";
  }
  // Spoiled answers carry out nothing: only the four good logins issued tokens.
  EXPECT_EQ(std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token")) - tokens_before, 4);
  Json received = possim_->Get("/possim/requests?path=login").json;
  ASSERT_EQ(received["count"], 8);
  EXPECT_EQ(received["requests"][0]["outcome"], "fault:http500");
  EXPECT_EQ(received["requests"][6]["outcome"], "fault:drop");
}

// trickle carries the operation out and sends the whole answer byte by byte; deep nests
// "data"; redirect points elsewhere and carries out nothing.
TEST_F(FaultTest, TrickleDeepAndRedirectAnswers) {
  const int tokens_before = std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token"));
  ASSERT_EQ(SetFault({{"mode", "trickle"}, {"count", 1}, {"intervalMs", 1}}).json["success"], true);
  EXPECT_TRUE(IsCarriedOut(TryLogin()));

  SetFault({{"mode", "deep"}, {"count", 1}, {"depth", 1000}});
  Reply deep = TryLogin();
  EXPECT_EQ(deep.body, R"({"success":true,"msg":"ok","data":)" + std::string(1000, '[') +
                           std::string(1000, ']') + "}");

  EXPECT_EQ(SetFault({{"mode", "redirect"}}).status, 400) << "a redirect needs its location";
  SetFault({{"mode", "redirect"}, {"count", 1}, {"location", "http://127.0.0.1:1/vantry/login"}});
  EXPECT_EQ(TryLogin().status, 307);

  EXPECT_EQ(std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token")) - tokens_before, 1);
  Json received = possim_->Get("/possim/requests?path=login").json;
  ASSERT_EQ(received["count"], 3);
  EXPECT_EQ(received["requests"][0]["outcome"], "fault:trickle (ok)");
  EXPECT_EQ(received["requests"][1]["outcome"], "fault:deep");
  EXPECT_EQ(received["requests"][2]["outcome"], "fault:redirect");
}

TEST_F(FaultTest, CountAndPathLimitTheFault) {
  ASSERT_EQ(
      SetFault({{"mode", "http500"}, {"count", 2}, {"path", "print/billTicket"}}).json["success"],
      true);
  std::string token = possim_->Login("A001", kDigest123456);  // another path: not hit
  ASSERT_FALSE(token.empty());
  Json ticket = TicketBody(token, "ORD202612130001", 8001);
  EXPECT_EQ(possim_->PostJson("print/billTicket", ticket).status, 500);
  EXPECT_EQ(possim_->Get("/possim/fault").json["count"], 1);
  EXPECT_EQ(possim_->PostJson("print/billTicket", ticket).status, 500);
  EXPECT_TRUE(IsCarriedOut(possim_->PostJson("print/billTicket", ticket)));
  EXPECT_EQ(possim_->Get("/possim/fault").json["mode"], "none");

  // Without a count the fault stays until it is switched off.
  SetFault({{"mode", "nosuccess"}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TryLogin().body.find("success"), std::string::npos);
  SetFault({{"mode", "none"}});
  EXPECT_TRUE(IsCarriedOut(TryLogin()));
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM possim_ticket"), "1");
}

TEST_F(FaultTest, RefusesBadFaultSettings) {
  EXPECT_EQ(SetFault({{"mode", "explode"}}).status, 400);
  EXPECT_EQ(SetFault({{"mode", "slow"}, {"count", -1}}).status, 400);
  EXPECT_EQ(SetFault({{"mode", "slow"}, {"delayMs", "6000"}}).status, 400);
  EXPECT_EQ(possim_->Post("/possim/fault", "{").status, 400);
  EXPECT_EQ(possim_->Get("/possim/fault").json["mode"], "none");
}

TEST_F(FaultTest, SlowAnswerOutlastsAFiveSecondClientAndStillRuns) {
  // Started with the fault on the command line, as a demo would.
  Possim slow({"--fault", "slow:1", "--slow-ms", "6000"});
  const int tokens_before = std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token"));
  auto start = std::chrono::steady_clock::now();
  Reply late = slow.Post("/vantry/login", LoginBody("A001", kDigest123456).dump(),
                         "application/json; charset=UTF-8", 5);
  EXPECT_FALSE(late.answered);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  // The POS still carries the late request out, as a busy server does.
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] {
        // At least: another program's login may add a token of its own meanwhile.
        return std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token")) >= tokens_before + 1;
      },
      std::chrono::seconds(5)));
  EXPECT_TRUE(IsCarriedOut(slow.Post("/vantry/login", LoginBody("A001", kDigest123456).dump())));
}

TEST_F(FaultTest, CommandLineFaultHitsTheFirstRequests) {
  Possim failing({"--fault", "http500:1"});
  EXPECT_EQ(failing.Get("/possim/fault").json["mode"], "http500");
  EXPECT_EQ(failing.Post("/vantry/login", LoginBody("A001", kDigest123456).dump()).status, 500);
  EXPECT_TRUE(IsCarriedOut(failing.Post("/vantry/login", LoginBody("A001", kDigest123456).dump())));
  EXPECT_NE(failing.Output().find("POST /vantry/login fault:http500"), std::string::npos)
      << failing.Output();
}

}  // namespace
}  // namespace possim_test
