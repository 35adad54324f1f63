#include "figures.h"

#include <gtest/gtest.h>

namespace servicereport {
namespace {

constexpr std::int64_t kStart = 1'765'600'000'000;

Request Answered(int station, std::int64_t last_ms, std::int64_t wait_ms, double floor_ms = 100,
                 const char* outcome = "success", const char* kind = "DC") {
  Request r;
  r.id = QStringLiteral("h%1-%2").arg(station).arg(last_ms);
  r.station = station;
  r.kind = QString::fromLatin1(kind);
  r.last_packet_ms = last_ms;
  r.first_screen_ms = last_ms + wait_ms;
  r.outcome = QString::fromLatin1(outcome);
  r.airtime_floor_ms = floor_ms;
  return r;
}

Request Unanswered(int station, std::int64_t last_ms, const char* outcome = "none") {
  Request r = Answered(station, last_ms, 0, 100, outcome);
  r.first_screen_ms.reset();
  return r;
}

Sample At(std::int64_t ms, const char* program, int pid, std::int64_t rss, double cpu, int fds = 10,
          int threads = 4) {
  return {ms, QString::fromLatin1(program), pid, rss, fds, threads, cpu, 0};
}

TEST(PercentileTest, NearestRankOverUnsortedValues) {
  const std::vector<double> ten = {7, 3, 10, 1, 5, 9, 2, 8, 4, 6};
  struct Case {
    std::vector<double> values;
    double p;
    double expected;
  } cases[] = {{ten, 50, 5}, {ten, 95, 10},  {ten, 99, 10},  {ten, 10, 1},
               {ten, 11, 2}, {{42}, 99, 42}, {{3, 1}, 50, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    ASSERT_TRUE(Percentile(c.values, c.p).has_value());
    EXPECT_EQ(*Percentile(c.values, c.p), c.expected);
  }
  EXPECT_FALSE(Percentile({}, 50).has_value());
}

TEST(ServedPerMinuteTest, CountsAnswersByTheMinuteOfTheirFirstScreen) {
  const std::vector<Request> requests = {
      Answered(1, kStart - 5000, 1000),    // before the start: minute 1 of the table
      Answered(1, kStart + 59'000, 999),   // 59.999 s: still minute 1
      Answered(2, kStart + 59'000, 1000),  // 60 s: minute 2
      Answered(2, kStart + 150'000, 500),  // minute 3
      Unanswered(1, kStart + 170'000),     // no screen: not served
  };
  const MinuteCounts counts = ServedPerMinute(requests, {1, 2, 3}, kStart);
  EXPECT_EQ(counts.all, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(counts.per_station.at(1), (std::vector<int>{2, 0, 0}));
  EXPECT_EQ(counts.per_station.at(2), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(counts.per_station.at(3),
            (std::vector<int>{0, 0, 0}));  // a station without answers keeps its row
}

TEST(WaitsTest, EachWaitIsDividedByItsOwnFloor) {
  // A short wait on a tiny floor is the worse ratio: the ratios are not waits over floors'
  // percentiles.
  const std::vector<Request> requests = {
      Answered(1, kStart, 1000, 100),   // 10×
      Answered(1, kStart, 4000, 2000),  // 2×
      Answered(1, kStart, 3000, 1000),  // 3×
      Answered(1, kStart, 500, 0),      // no floor: a wait, no ratio
      Unanswered(1, kStart),
      Answered(1, 0, kStart + 100),  // never sent (no packet time), a screen all the same
  };
  std::vector<const Request*> group;
  for (const Request& r : requests) group.push_back(&r);
  const WaitStats stats = Waits(group);
  EXPECT_EQ(stats.requests, 6);
  EXPECT_EQ(stats.answered, 5);
  EXPECT_EQ(*stats.p50, 1000);
  EXPECT_EQ(*stats.p99, 4000);
  EXPECT_EQ(*stats.ratio_p50, 3);
  EXPECT_EQ(*stats.ratio_p99, 10);

  const auto by_kind =
      WaitsByKind({Answered(1, kStart, 100, 100, "success", "KT"), Answered(2, kStart, 900)});
  EXPECT_EQ(*by_kind.at("KT").p50, 100);
  EXPECT_EQ(*by_kind.at("DC").p50, 900);
  EXPECT_EQ(WaitsByStation({Unanswered(3, kStart)}).at(3).p50, std::nullopt);
}

TEST(GrowthTest, FollowsTheLongestSampledProcessAfterTheSettlingTime) {
  const std::int64_t minute = 60'000;
  const std::vector<Sample> samples = {
      At(kStart + 1 * minute, "KelmarHand", 10, 5000, 1),  // before the settling time: ignored
      At(kStart + 5 * minute, "KelmarHand", 10, 10000, 2),
      At(kStart + 6 * minute, "KelmarHand", 10, 10100, 3),
      At(kStart + 8 * minute, "KelmarHand", 10, 10400, 4, 12, 5),
      At(kStart + 8 * minute, "KelmarHand", 11, 9000, 0.5),  // restarted at the end: one sample
      At(kStart + 6 * minute, "Orvex", 20, 4000, 1),
      At(kStart + 7 * minute, "Orvex", 20, 4000, 2),
      At(kStart + 7 * minute, "Orvex", 21, 3000, 0.2),
      At(kStart + 9 * minute, "Orvex", 21, 3300, 0.7),  // longer lived after the settling time
  };
  const auto gateway = GrowthAfter(samples, "KelmarHand", kStart, 5 * minute);
  ASSERT_TRUE(gateway.has_value());
  EXPECT_EQ(gateway->pid, 10);
  EXPECT_DOUBLE_EQ(gateway->rss_growth_percent, 4.0);
  EXPECT_EQ(gateway->fds_to, 12);
  EXPECT_EQ(gateway->threads_to, 5);
  const auto driver = GrowthAfter(samples, "Orvex", kStart, 5 * minute);
  ASSERT_TRUE(driver.has_value());
  EXPECT_EQ(driver->pid, 21);
  EXPECT_DOUBLE_EQ(driver->rss_growth_percent, 10.0);
  EXPECT_FALSE(GrowthAfter(samples, "KelmarHand", kStart, 8 * minute).has_value());

  // CPU over the run: every process at its last sample.
  EXPECT_DOUBLE_EQ(CpuSeconds(samples, "KelmarHand"), 4.5);
  EXPECT_DOUBLE_EQ(CpuSeconds(samples, "Orvex"), 2.7);
}

TEST(FaultSpansTest, PairsEndsWithTheLatestOpenEventAndLeavesInstantsAlone) {
  auto event = [](std::int64_t s, const char* action, bool end = false, const char* args = "") {
    return FaultEvent{kStart + s * 1000, QString::fromLatin1(action), QString::fromLatin1(args),
                      end};
  };
  const std::vector<FaultEvent> events = {
      event(0, "pos-latency"),
      event(40, "pos-latency"),
      event(70, "pos-latency", true),
      event(80, "possim-restart"),
      event(82, "possim-restart", true),
      event(100, "driver-kill"),
      event(110, "pos-fault"),
      event(300, "mariadb-restart", true),
      event(120, "pos-fault", false, "http500:5"),
  };
  const auto spans = FaultSpans(events, kStart + 180'000);
  ASSERT_EQ(spans.size(), 6u);
  EXPECT_EQ(spans[0].end_ms, kStart + 180'000);   // the latency throughout runs to the end
  EXPECT_EQ(spans[1].end_ms, kStart + 70'000);    // the slow period
  EXPECT_EQ(spans[2].end_ms, kStart + 82'000);    // possim back
  EXPECT_EQ(spans[3].end_ms, spans[3].begin_ms);  // an instant
  EXPECT_EQ(spans[4].end_ms, kStart + 180'000);   // a POS fault never ended
  EXPECT_EQ(spans[5].end_ms, spans[5].begin_ms);  // five faulted calls: an instant
}

TEST(GivenUpTest, BusyNoScreenOrLaterThanTheDriversWait) {
  const std::vector<Request> requests = {
      Answered(1, kStart, 20'000),  // exactly the driver's wait: still answered in time
      Answered(1, kStart, 20'001),  // later: the driver had given up
      Answered(1, kStart, 20'000, 100, "busy"),
      Unanswered(1, kStart),
      Answered(1, kStart, 300, 100, "unknown"),
      Answered(1, 0, kStart + 300),  // never sent: a screen long after "0" is no late answer
  };
  const auto given_up = GivenUp(requests);
  ASSERT_EQ(given_up.size(), 3u);
  EXPECT_EQ(given_up[0], &requests[1]);
  EXPECT_EQ(given_up[1], &requests[2]);
  EXPECT_EQ(given_up[2], &requests[3]);
}

TEST(CarriedOutTest, GivenUpRequestsThePosHolds) {
  std::vector<Request> requests = {
      Answered(1, kStart, 20'500, 100, "busy"),  // 0: busy, found on the bill
      Answered(1, kStart, 20'500, 100, "busy"),  // 1: busy, not on the bill
      Unanswered(1, kStart + 1),                 // 2: no screen, the reconciliation found it
      Answered(1, kStart, 5'000, 100,
               "unknown"),  // 3: unknown in time: the driver had not given up
  };
  requests[0].bill_check = true;
  requests[1].bill_check = false;
  requests[3].bill_check = true;
  Reconcile reconcile;
  reconcile.violations = {{"busy_but_present", requests[2].id, "in the POS"},
                          {"booked_twice", requests[1].id, "twice"}};
  const auto carried_out = CarriedOutAfterGivingUp(requests, reconcile);
  ASSERT_EQ(carried_out.size(), 2u);
  EXPECT_EQ(carried_out[0].id, requests[0].id);
  EXPECT_EQ(carried_out[1].id, requests[2].id);
  EXPECT_EQ(carried_out[1].detail, "in the POS");

  // A reconciliation that lists them itself is taken as it stands.
  reconcile.late = std::vector<Finding>{{"DC", "h9-1", "late"}};
  ASSERT_EQ(CarriedOutAfterGivingUp(requests, reconcile).size(), 1u);
}

}  // namespace
}  // namespace servicereport
