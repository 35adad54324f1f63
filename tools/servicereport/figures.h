#pragma once
// The figures of a service day, computed from its files (run_files.h): requests served per
// minute, the waiters' waits against the air-time floor, the busy share, the resources of
// both programs and their growth, and the requests the gateway carried out after the driver
// had given up on them.

#include "run_files.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace servicereport {

// The driver gives a handheld's request this long before it answers busy.
inline constexpr std::int64_t kDriverWaitMs = 20000;

// The p-th percentile (0 < p ≤ 100) by nearest rank: the smallest value with at least p % of
// the values at or below it. Empty input: nullopt.
std::optional<double> Percentile(std::vector<double> values, double p);

// Requests answered (first screen) in each minute of the run, overall and per station. Minute
// m holds the answers with start + m·60 s ≤ firstScreenMs < start + (m+1)·60 s; answers
// before the start count in minute 0, the rows run to the last answer's minute.
struct MinuteCounts {
  std::vector<int> all;
  std::map<int, std::vector<int>> per_station;
};
MinuteCounts ServedPerMinute(const std::vector<Request>& requests, const std::vector<int>& stations,
                             std::int64_t start_ms);

// The waits (lastPacketMs → firstScreenMs) of the answered requests of one group, their
// air-time floors, and each wait as a ratio to its own floor. A request without a packet
// time (lastPacketMs 0: it never left the handheld) counts as answered when a screen came,
// but has no wait.
struct WaitStats {
  int requests = 0;  // in the group, answered or not
  int answered = 0;
  std::optional<double> p50, p95, p99;
  std::optional<double> floor_p50;
  std::optional<double> ratio_p50, ratio_p95, ratio_p99;
};
WaitStats Waits(const std::vector<const Request*>& group);
std::map<QString, WaitStats> WaitsByKind(const std::vector<Request>& requests);
std::map<int, WaitStats> WaitsByStation(const std::vector<Request>& requests);

std::map<QString, int> OutcomeCounts(const std::vector<Request>& requests);

// The resource samples of one program per minute of the run (the last sample of each minute;
// several processes in a minute when one was restarted).
struct ProcessGrowth {
  int pid = 0;
  std::int64_t from_ms = 0, to_ms = 0;
  std::int64_t rss_from_kib = 0, rss_to_kib = 0;
  int fds_from = 0, fds_to = 0, threads_from = 0, threads_to = 0;
  double rss_growth_percent = 0;
};
// Growth after the first `settle_ms` of the run: of the process of `program` that was sampled
// longest after start + settle_ms, from its first sample at or after that time to its last.
// nullopt when no process of the program has two samples in that time.
std::optional<ProcessGrowth> GrowthAfter(const std::vector<Sample>& samples, const QString& program,
                                         std::int64_t start_ms, std::int64_t settle_ms);

// CPU seconds of all processes of `program` over the run: each process's last sample.
double CpuSeconds(const std::vector<Sample>& samples, const QString& program);
// The gateway's log folder at the last sample.
std::int64_t LastLogBytes(const std::vector<Sample>& samples);

// A fault period (begin … end of the same action) or a single event (end_ms == begin_ms).
struct FaultSpan {
  QString action;
  QString args;
  std::int64_t begin_ms = 0;
  std::int64_t end_ms = 0;
};
// Pairs each "end ACTION" with the latest open event of that action; an event left open runs
// to `run_end_ms`, except the one-shot actions, which have no end.
std::vector<FaultSpan> FaultSpans(const std::vector<FaultEvent>& events, std::int64_t run_end_ms);

// Requests the driver gave up on: the handheld read 系统繁忙, got no screen, or its first
// screen came more than kDriverWaitMs after its last packet.
std::vector<const Request*> GivenUp(const std::vector<Request>& requests);

// Of those, the ones the POS carried out all the same: listed by the reconciliation as late
// (when it lists them), read as busy but present in the POS, or found on the bill the waiter
// checked afterwards. Each with how it is known.
std::vector<Finding> CarriedOutAfterGivingUp(const std::vector<Request>& requests,
                                             const Reconcile& reconcile);

}  // namespace servicereport
