/*
 * Computes the figures of a service report from the requests, process samples and fault events the
 * caller has already read in. Every function makes one pass over vectors it is given and keeps no
 * state between calls. Wait figures are nearest-rank percentiles over requests grouped by kind or
 * station. GivenUp returns pointers into the caller's request vector, so its result is only valid
 * while that vector lives; CarriedOutAfterGivingUp uses it to match given-up requests against the
 * reconciliation's findings.
 */
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace servicereport {

// Nearest-rank percentile on a sorted copy. For 10 values and p = 95, the rank is ceil(9.5) = 10,
// which picks the largest value; p = 50 gives rank 5, the fifth smallest. The clamp turns p = 0
// into rank 1, the smallest value, and a p above 100 into the largest. An empty input gives no
// value rather than zero.
std::optional<double> Percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

MinuteCounts ServedPerMinute(const std::vector<Request>& requests, const std::vector<int>& stations,
                             std::int64_t start_ms) {
  MinuteCounts counts;
  // Each listed station gets a row even if it served nothing; a station seen only in the requests
  // also gets a row through the map lookup below.
  for (int station : stations) counts.per_station[station];
  auto bump = [](std::vector<int>& row, std::size_t minute) {
    if (row.size() <= minute) row.resize(minute + 1, 0);
    ++row[minute];
  };
  for (const Request& request : requests) {
    // Only requests that reached a first screen count as served, in the minute of that screen.
    if (!request.first_screen_ms) continue;
    // A screen before start_ms is counted in minute 0. Example: a screen 125000 ms after start
    // gives 125000 / 60000 = 2, so minute 2.
    const std::int64_t since = std::max<std::int64_t>(0, *request.first_screen_ms - start_ms);
    const auto minute = static_cast<std::size_t>(since / 60000);
    bump(counts.all, minute);
    bump(counts.per_station[request.station], minute);
  }
  // Pads every station row to the length of the overall row, so all rows cover the same minutes.
  for (auto& [station, row] : counts.per_station) row.resize(counts.all.size(), 0);
  return counts;
}

// requests counts the whole group and answered counts those with a screen. A wait is screen time
// minus last packet time: a screen at 1500 after a last packet at 1200 is 300 ms, and with a floor
// of 100 ms the ratio is 3. Floors are collected even when they are zero, but ratios only for a
// positive floor, so the two lists can differ in length.
WaitStats Waits(const std::vector<const Request*>& group) {
  WaitStats stats;
  std::vector<double> waits, floors, ratios;
  for (const Request* request : group) {
    ++stats.requests;
    if (!request->first_screen_ms) continue;
    ++stats.answered;
    // A request the ledger holds no packet time for (never sent) has a screen but no wait.
    if (request->last_packet_ms <= 0) continue;
    const double wait = static_cast<double>(*request->first_screen_ms - request->last_packet_ms);
    waits.push_back(wait);
    floors.push_back(request->airtime_floor_ms);
    if (request->airtime_floor_ms > 0) ratios.push_back(wait / request->airtime_floor_ms);
  }
  stats.p50 = Percentile(waits, 50);
  stats.p95 = Percentile(waits, 95);
  stats.p99 = Percentile(waits, 99);
  stats.floor_p50 = Percentile(floors, 50);
  stats.ratio_p50 = Percentile(ratios, 50);
  stats.ratio_p95 = Percentile(ratios, 95);
  stats.ratio_p99 = Percentile(ratios, 99);
  return stats;
}

std::map<QString, WaitStats> WaitsByKind(const std::vector<Request>& requests) {
  std::map<QString, std::vector<const Request*>> groups;
  // The pointers refer to the caller's vector and are only used inside this call.
  for (const Request& request : requests) groups[request.kind].push_back(&request);
  std::map<QString, WaitStats> stats;
  for (const auto& [kind, group] : groups) stats[kind] = Waits(group);
  return stats;
}

std::map<int, WaitStats> WaitsByStation(const std::vector<Request>& requests) {
  std::map<int, std::vector<const Request*>> groups;
  for (const Request& request : requests) groups[request.station].push_back(&request);
  std::map<int, WaitStats> stats;
  for (const auto& [station, group] : groups) stats[station] = Waits(group);
  return stats;
}

std::map<QString, int> OutcomeCounts(const std::vector<Request>& requests) {
  std::map<QString, int> counts;
  for (const Request& request : requests) ++counts[request.outcome];
  return counts;
}

// Keeps only the program's samples taken at or after start_ms + settle_ms and groups them by pid.
// A pid needs at least two of these samples. Among such pids it keeps the one whose samples span
// the longest time; on a tie the smaller pid wins, because the map is walked in ascending pid
// order and the comparison is strict.
std::optional<ProcessGrowth> GrowthAfter(const std::vector<Sample>& samples, const QString& program,
                                         std::int64_t start_ms, std::int64_t settle_ms) {
  std::map<int, std::vector<const Sample*>> by_pid;
  for (const Sample& sample : samples) {
    if (sample.program == program && sample.ms >= start_ms + settle_ms)
      by_pid[sample.pid].push_back(&sample);
  }
  std::optional<ProcessGrowth> best;
  for (auto& [pid, list] : by_pid) {
    if (list.size() < 2) continue;
    std::sort(list.begin(), list.end(),
              [](const Sample* a, const Sample* b) { return a->ms < b->ms; });
    const Sample& from = *list.front();
    const Sample& to = *list.back();
    if (best && to.ms - from.ms <= best->to_ms - best->from_ms) continue;
    ProcessGrowth growth;
    growth.pid = pid;
    growth.from_ms = from.ms;
    growth.to_ms = to.ms;
    growth.rss_from_kib = from.rss_kib;
    growth.rss_to_kib = to.rss_kib;
    growth.fds_from = from.fds;
    growth.fds_to = to.fds;
    growth.threads_from = from.threads;
    growth.threads_to = to.threads;
    // Example: 1000 KiB growing to 1250 KiB gives 25. A starting size of zero gives 0 instead of a
    // division by zero.
    growth.rss_growth_percent = from.rss_kib > 0
                                    ? 100.0 * static_cast<double>(to.rss_kib - from.rss_kib) /
                                          static_cast<double>(from.rss_kib)
                                    : 0.0;
    best = growth;
  }
  return best;
}

// Adds cpu_seconds from the latest sample of each pid of the program. When two samples have the
// same ms, the one later in the vector wins.
double CpuSeconds(const std::vector<Sample>& samples, const QString& program) {
  std::map<int, const Sample*> last;
  for (const Sample& sample : samples) {
    if (sample.program != program) continue;
    const Sample*& slot = last[sample.pid];
    if (slot == nullptr || sample.ms >= slot->ms) slot = &sample;
  }
  double total = 0;
  for (const auto& [pid, sample] : last) total += sample->cpu_seconds;
  return total;
}

// Returns log_bytes of the latest sample, the later one in the vector on a tie, and 0 when there
// are no samples.
std::int64_t LastLogBytes(const std::vector<Sample>& samples) {
  const Sample* last = nullptr;
  for (const Sample& sample : samples) {
    if (last == nullptr || sample.ms >= last->ms) last = &sample;
  }
  return last ? last->log_bytes : 0;
}

std::vector<FaultSpan> FaultSpans(const std::vector<FaultEvent>& events, std::int64_t run_end_ms) {
  // Latency and lasting POS faults are periods, nested: an "end" closes the latest one still
  // open, and one left open runs to the end of the run. A POS fault for a number of calls
  // (MODE:COUNT) is an instant. A restart's own "end" marks when the part was back; the other
  // events are instants.
  const auto is_period = [](const FaultEvent& event) {
    return event.action == "pos-latency" ||
           (event.action == "pos-fault" && !event.args.contains(':'));
  };
  std::vector<FaultSpan> spans;
  std::map<QString, std::vector<std::size_t>> open;
  std::set<std::size_t> periods;
  for (const FaultEvent& event : events) {
    if (event.end) {
      auto& stack = open[event.action];
      if (!stack.empty()) {
        spans[stack.back()].end_ms = event.ms;
        stack.pop_back();
      }
      continue;
    }
    // A span starts as an instant, with its end equal to its begin. Periods and restarts are also
    // pushed on their action's stack so that an end can close them. A restart never enters
    // periods, so if no end arrives it stays an instant. An end that finds an empty stack is
    // ignored.
    spans.push_back({event.action, event.args, event.ms, event.ms});
    if (is_period(event)) periods.insert(spans.size() - 1);
    if (is_period(event) || event.action.endsWith("-restart"))
      open[event.action].push_back(spans.size() - 1);
  }
  // Example: pos-latency at 1000 and again at 5000, with one end at 8000. The end closes the span
  // started at 5000, and the span started at 1000 is still on the stack, so it runs to run_end_ms.
  // The max keeps an end from falling before its begin.
  for (std::size_t index : periods) {
    auto& stack = open[spans[index].action];
    if (std::find(stack.begin(), stack.end(), index) != stack.end())
      spans[index].end_ms = std::max(run_end_ms, spans[index].begin_ms);
  }
  return spans;
}

// A request counts as given up when its outcome is busy or none, or when its screen came more than
// kDriverWaitMs after its last packet.
std::vector<const Request*> GivenUp(const std::vector<Request>& requests) {
  std::vector<const Request*> given_up;
  for (const Request& request : requests) {
    const bool late = request.first_screen_ms && request.last_packet_ms > 0 &&
                      *request.first_screen_ms - request.last_packet_ms > kDriverWaitMs;
    if (request.outcome == "busy" || request.outcome == "none" || late)
      given_up.push_back(&request);
  }
  return given_up;
}

}  // namespace servicereport

namespace servicereport {

// When the reconciliation already carries a late list, that list is returned as it is. Otherwise
// busy_but_present violations are indexed by id, and a later duplicate id replaces an earlier one.
// A given-up request with such a violation is reported with that violation's detail. Without one,
// it is reported only if the waiter's bill check found it. Any other given-up request is left out.
std::vector<Finding> CarriedOutAfterGivingUp(const std::vector<Request>& requests,
                                             const Reconcile& reconcile) {
  if (reconcile.late) return *reconcile.late;
  std::map<QString, const Finding*> present;
  for (const Finding& violation : reconcile.violations) {
    if (violation.kind == "busy_but_present") present[violation.id] = &violation;
  }
  std::vector<Finding> carried_out;
  for (const Request* request : GivenUp(requests)) {
    const auto it = present.find(request->id);
    if (it != present.end()) {
      carried_out.push_back({request->kind, request->id, it->second->detail});
    } else if (request->bill_check.value_or(false)) {
      carried_out.push_back({request->kind, request->id,
                             QStringLiteral("on the bill the waiter checked afterwards")});
    }
  }
  return carried_out;
}

}  // namespace servicereport
