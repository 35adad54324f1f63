/*
 * Builds the Markdown text of report.md from the parsed run files. Its sections are, in order: the
 * site header, the reconciliation verdict, the outcome counts with the served-per-minute table,
 * the wait tables, poll gaps, fault spans, resource samples with growth and per-request costs, the
 * requests carried out after the driver gave up, and finally any read problems. Everything goes
 * through one QTextStream into a QString, taking computed figures from figures.h and formatting
 * them with the small helpers below. Every time is shown relative to one start time, and data
 * cells go through Escape so stray characters cannot break a table row.
 */
#include "report_text.h"

#include "figures.h"

#include <QDateTime>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace servicereport {
namespace {

// Milliseconds to seconds, with two decimals under 10 s and one above: 2500 → "2.50 s", 12340 →
// "12.3 s". A missing value prints an en dash.
QString Seconds(std::optional<double> ms) {
  return ms ? QString::number(*ms / 1000.0, 'f', *ms < 10000 ? 2 : 1) + QStringLiteral(" s")
            : QStringLiteral("–");
}
// One decimal under 10, none from 10 up: 3.5 → "3.5×", 12.4 → "12×". A missing ratio prints a
// dash.
QString Ratio(std::optional<double> ratio) {
  return ratio ? QString::number(*ratio, 'f', *ratio < 10 ? 1 : 0) + QStringLiteral("×")
               : QStringLiteral("–");
}
// Minutes and seconds since start, each zero-padded to two digits. A time before start clamps to
// "00:00". Minutes are not folded into hours, so 3725 s reads "62:05", and 125400 ms reads
// "02:05".
QString Clock(std::int64_t ms, std::int64_t start_ms) {
  const std::int64_t s = std::max<std::int64_t>(0, (ms - start_ms) / 1000);
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}
// The zero check keeps an empty run from dividing by zero. For example, 3 of 40 gives "7.5 %".
QString Percent(double part, double whole) {
  return whole > 0 ? QString::number(100.0 * part / whole, 'f', 1) + QStringLiteral(" %")
                   : QStringLiteral("–");
}
// A pipe would end a Markdown table cell early and a newline would end the row, so the pipe is
// backslash-escaped and the newline becomes a space. The text is taken by value, so only the copy
// changes.
QString Escape(QString text) {
  return text.replace('|', QStringLiteral("\\|")).replace('\n', ' ');
}

// Writes a ten-column header, then one row per entry in the order the caller gives. Absent
// percentiles show as dashes.
void WaitTable(QTextStream& out, const QString& first,
               const std::vector<std::pair<QString, WaitStats>>& rows) {
  out << "| " << first
      << " | requests | answered | wait p50 | p95 | p99 | air-time floor p50 | wait/floor p50 | "
         "p95 | p99 |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& [name, s] : rows) {
    out << "| " << Escape(name) << " | " << s.requests << " | " << s.answered << " | "
        << Seconds(s.p50) << " | " << Seconds(s.p95) << " | " << Seconds(s.p99) << " | "
        << Seconds(s.floor_p50) << " | " << Ratio(s.ratio_p50) << " | " << Ratio(s.ratio_p95)
        << " | " << Ratio(s.ratio_p99) << " |\n";
  }
  out << "\n";
}

}  // namespace

// Returns the whole report as one string, which main writes to report.md and also prints.
QString ReportMarkdown(const RunFiles& files) {
  QString text;
  QTextStream out(&text);
  const Site& site = files.site;
  const auto& requests = files.requests;
  std::int64_t start = site.start_ms;
  // With no start in site.json, the earliest positive packet time of any request stands in.
  // Requests that never sent a packet (0) cannot lower it. If no request has a packet either,
  // start stays 0 and the "Started" line below is left out.
  if (start == 0) {
    for (const Request& r : requests) {
      if (r.last_packet_ms > 0 && (start == 0 || r.last_packet_ms < start))
        start = r.last_packet_ms;
    }
  }

  // An empty fault profile prints "?" rather than leaving a gap in the heading.
  out << "# Service day: " << site.stations << " stations × " << site.handhelds << " handhelds, "
      << site.minutes << " minutes, faults "
      << (site.faults.isEmpty() ? QStringLiteral("?") : site.faults) << ", seed " << site.seed
      << "\n\n";
  if (start > 0) {
    out << "Started "
        << QDateTime::fromMSecsSinceEpoch(start).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        << "; times below are minutes:seconds from the start.\n\n";
  }

  // --- The verdict
  const Reconcile& rec = files.reconcile;
  out << "## The ledger\n\n";
  // present is false when reconcile.json was missing or not a JSON object. The counts and findings
  // are then empty, so only this line is written.
  if (!rec.present) {
    out << "**No verdict**: reconcile.json could not be read.\n\n";
  } else {
    out << (rec.holds ? "**The ledger holds**" : "**The ledger does not hold**") << ": "
        << rec.violations.size() << " violations, " << rec.unknown.size()
        << " outcomes unknown to the waiter.\n\n";
    if (!rec.counts.empty()) {
      out << "| count | |\n|---|---:|\n";
      for (const auto& [name, value] : rec.counts)
        out << "| " << Escape(name) << " | " << Escape(value) << " |\n";
      out << "\n";
    }
    if (!rec.violations.empty()) {
      out << "Violations:\n\n";
      for (const Finding& f : rec.violations)
        out << "- `" << Escape(f.id) << "` " << Escape(f.kind) << ": " << Escape(f.detail) << "\n";
      out << "\n";
    }
    if (!rec.unknown.empty()) {
      out << "Outcomes the waiter could not know, and what the POS holds:\n\n";
      for (const Finding& f : rec.unknown)
        out << "- `" << Escape(f.id) << "`: " << Escape(f.detail) << "\n";
      out << "\n";
    }
  }

  // --- Requests and outcomes
  const auto outcomes = OutcomeCounts(requests);
  // An outcome absent from the counts reads as 0, so every category is printed even when no
  // request had it.
  const auto count_of = [&](const char* outcome) {
    const auto it = outcomes.find(QString::fromLatin1(outcome));
    return it == outcomes.end() ? 0 : it->second;
  };
  const double total = static_cast<double>(requests.size());
  // A request with no packet time never left the handheld; the count runs over all requests.
  const auto unsent = std::count_if(requests.begin(), requests.end(),
                                    [](const Request& r) { return r.last_packet_ms <= 0; });
  out << "## Requests\n\n"
      << requests.size() << " requests keyed: " << count_of("success") << " success, "
      << count_of("failure") << " failure, " << count_of("unknown") << " outcome unknown, "
      << count_of("busy") << " busy, " << count_of("none") << " without a screen within 30 s"
      << (unsent > 0 ? QStringLiteral(" (%1 of them never left the handheld: no packet was sent)")
                           .arg(unsent)
                     : QString())
      << ".\n\n"
      << "Answered \"系统繁忙\" (busy): " << count_of("busy") << " of " << requests.size() << ", "
      << Percent(count_of("busy"), total) << ".\n\n";

  // The columns are stations 1 … site.stations plus any other station a request names, sorted.
  // With 3 stations and one request on station 5, the columns are 1, 2, 3, 5.
  std::vector<int> stations;
  for (int s = 1; s <= site.stations; ++s) stations.push_back(s);
  for (const Request& r : requests) {
    if (std::find(stations.begin(), stations.end(), r.station) == stations.end())
      stations.push_back(r.station);
  }
  std::sort(stations.begin(), stations.end());
  const MinuteCounts served = ServedPerMinute(requests, stations, start);
  out << "### Served per minute\n\nRequests whose first screen reached the handheld in that "
         "minute.\n\n| minute | all |";
  for (int s : stations) out << " station " << s << " |";
  out << "\n|---:|---:|";
  for (std::size_t i = 0; i < stations.size(); ++i) out << "---:|";
  out << "\n";
  for (std::size_t m = 0; m < served.all.size(); ++m) {
    out << "| " << m + 1 << " | " << served.all[m] << " |";
    // at() throws for a station missing from per_station, so ServedPerMinute must return a row for
    // every station passed to it, each as long as all. Minutes are numbered from 1 here although
    // the index starts at 0.
    for (int s : stations) out << " " << served.per_station.at(s)[m] << " |";
    out << "\n";
  }
  out << "\n";

  // --- Waits
  out << "## Waits\n\n"
         "The wait is the time from the handheld's last packet of a request to the first screen of "
         "its "
         "reply: what the waiter feels. The air-time floor is the air time of that request's own "
         "frames "
         "at 960 bytes a second (its packets, the driver's acknowledgements and the screens of the "
         "reply); wait/floor is each wait divided by its own floor, 1× being a radio that never "
         "waits.\n\n";
  {
    // The waits above leave out the requests no screen answered; a waiter still waits for them.
    std::vector<double> felt;
    int without = 0;
    for (const Request& r : requests) {
      // Answered requests with a packet give a real wait. Requests with no screen become infinity,
      // so nearest-rank percentiles place them above every real wait. Answered requests that never
      // sent a packet are left out. With 10 requests of which 1 has no screen, p95 takes rank 10,
      // the infinite one, and reads "over 30 s".
      if (r.first_screen_ms && r.last_packet_ms > 0) {
        felt.push_back(static_cast<double>(*r.first_screen_ms - r.last_packet_ms));
      } else if (!r.first_screen_ms) {
        felt.push_back(std::numeric_limits<double>::infinity());
        ++without;
      }
    }
    // Infinity needs its own wording, because Seconds would print it as a number.
    const auto shown = [](std::optional<double> ms) {
      return ms && std::isinf(*ms) ? QStringLiteral("over 30 s") : Seconds(ms);
    };
    out << "Counting the " << without
        << " requests without a screen as waits over 30 s, the wait of every request: p50 "
        << shown(Percentile(felt, 50)) << ", p95 " << shown(Percentile(felt, 95)) << ", p99 "
        << shown(Percentile(felt, 99)) << ".\n\n";
  }
  std::vector<std::pair<QString, WaitStats>> kind_rows;
  // Kinds come in the key order of the map, followed by an "all" row over every request, including
  // the unanswered ones.
  for (const auto& [kind, stats] : WaitsByKind(requests)) kind_rows.emplace_back(kind, stats);
  std::vector<const Request*> all;
  for (const Request& r : requests) all.push_back(&r);
  kind_rows.emplace_back(QStringLiteral("**all**"), Waits(all));
  WaitTable(out, QStringLiteral("command"), kind_rows);
  std::vector<std::pair<QString, WaitStats>> station_rows;
  for (const auto& [station, stats] : WaitsByStation(requests))
    station_rows.emplace_back(QStringLiteral("station %1").arg(station), stats);
  WaitTable(out, QStringLiteral("station"), station_rows);

  // --- Polling
  out << "## Polling\n\n";
  // Finds the largest max_gap_ms, keeping the first of equal maxima. An empty list returns end and
  // prints the "no gaps" line.
  const auto longest = std::max_element(
      files.handheld_gaps.begin(), files.handheld_gaps.end(),
      [](const PollGap& a, const PollGap& b) { return a.max_gap_ms < b.max_gap_ms; });
  if (longest == files.handheld_gaps.end()) {
    out << "No poll gaps were recorded.\n\n";
  } else {
    out << "The longest time any handheld went unpolled: "
        << Seconds(static_cast<double>(longest->max_gap_ms)) << " (handheld " << longest->who
        << ", ending at " << Clock(longest->at_ms, start) << ").\n\n";
  }
  if (!files.station_gaps.empty()) {
    out << "| station | longest gap between polls | ending at |\n|---|---:|---:|\n";
    for (const PollGap& g : files.station_gaps)
      out << "| " << Escape(g.who) << " | " << Seconds(static_cast<double>(g.max_gap_ms)) << " | "
          << Clock(g.at_ms, start) << " |\n";
    out << "\n";
  }

  // --- Faults
  std::int64_t end = start + static_cast<std::int64_t>(site.minutes) * 60000;
  // The run's end is the planned length, pushed out to the latest sample when sampling ran longer,
  // so a fault left open is drawn to the last observed time.
  for (const Sample& s : files.samples) end = std::max(end, s.ms);
  out << "## Faults\n\n";
  const auto spans = FaultSpans(files.faults, end);
  if (spans.empty()) {
    out << "No fault was injected.\n\n";
  } else {
    out << "| from | to | fault |\n|---:|---:|---|\n";
    for (const FaultSpan& f : spans) {
      // A single event has end equal to begin, so its "to" cell is left blank. Arguments follow
      // the action after one space.
      out << "| " << Clock(f.begin_ms, start) << " | "
          << (f.end_ms > f.begin_ms ? Clock(f.end_ms, start) : QString()) << " | "
          << Escape(f.action)
          << (f.args.isEmpty() ? QString() : QStringLiteral(" ") + Escape(f.args)) << " |\n";
    }
    out << "\n";
  }

  // --- Resources
  out << "## Resources\n\n"
         "Sampled every minute from /proc (the processes of the run's program folder only; a "
         "restarted "
         "process appears under its new process id).\n\n"
         "| at | program | process | RSS MiB | open files | threads | CPU s | log bytes |\n"
         "|---:|---|---:|---:|---:|---:|---:|---:|\n";
  // One row per sample in file order, RSS converted from KiB to MiB.
  for (const Sample& s : files.samples) {
    out << "| " << Clock(s.ms, start) << " | " << s.program << " | " << s.pid << " | "
        << QString::number(static_cast<double>(s.rss_kib) / 1024.0, 'f', 1) << " | " << s.fds
        << " | " << s.threads << " | " << QString::number(s.cpu_seconds, 'f', 1) << " | "
        << s.log_bytes << " |\n";
  }
  out << "\n";
  // Growth is measured only after the first five minutes, the same figure the text below quotes.
  const std::int64_t settle = 5 * 60000;
  for (const QString& program : {QStringLiteral("KelmarHand"), QStringLiteral("Orvex")}) {
    // nullopt when no process of that program was sampled twice after the settle time, which takes
    // the message branch.
    const auto growth = GrowthAfter(files.samples, program, start, settle);
    out << "- " << program << ": ";
    if (!growth) {
      out << "no process sampled twice after the first 5 minutes, no growth figure.\n";
    } else {
      out << "RSS growth after the first 5 minutes "
          << QString::number(growth->rss_growth_percent, 'f', 1) << " % ("
          << QString::number(static_cast<double>(growth->rss_from_kib) / 1024.0, 'f', 1) << " → "
          << QString::number(static_cast<double>(growth->rss_to_kib) / 1024.0, 'f', 1)
          << " MiB, process " << growth->pid << ", " << Clock(growth->from_ms, start) << " to "
          << Clock(growth->to_ms, start) << "); open files " << growth->fds_from << " → "
          << growth->fds_to << ", threads " << growth->threads_from << " → " << growth->threads_to
          << ".\n";
    }
  }
  // Counts every request with a first screen, including those that never sent a packet. This is
  // the divisor for the per-request costs below.
  const int answered =
      static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const Request& r) {
        return r.first_screen_ms.has_value();
      }));
  // A zero divisor gives per 0, and the cells then print dashes instead of dividing.
  const double per = answered > 0 ? 1.0 / answered : 0.0;
  // The log folder size at the last sample spread over answered requests: 2,000,000 bytes over 400
  // requests → "5000".
  out << "- Log bytes per request: "
      << (answered > 0
              ? QString::number(static_cast<double>(LastLogBytes(files.samples)) * per, 'f', 0)
              : QStringLiteral("–"))
      << " (the gateway's Log folder at the end over " << answered << " answered requests).\n";
  for (const QString& program : {QStringLiteral("KelmarHand"), QStringLiteral("Orvex")}) {
    // The program's CPU seconds over answered requests, in milliseconds: 12 s over 400 → "30.00
    // ms".
    const double cpu = CpuSeconds(files.samples, program);
    out << "- CPU seconds per request, " << program << ": "
        << (answered > 0 ? QString::number(cpu * per * 1000.0, 'f', 2) + QStringLiteral(" ms")
                         : QStringLiteral("–"))
        << " (" << QString::number(cpu, 'f', 1) << " s in all, each process at its last sample).\n";
  }
  out << "\n";

  // --- Given up by the driver
  const auto given_up = GivenUp(requests);
  out << "## Carried out after the driver had given up\n\n"
         "The driver waits 20 s for the gateway's reply to a handheld's request and then answers "
         "\"系统繁忙\"; the gateway carries on with the request. A request counts here when the "
         "driver had given up on it (the handheld read busy, read nothing within 30 s, or its "
         "first "
         "screen came more than 20 s after its last packet) and the POS nevertheless carried it "
         "out: the reconciliation found it in the POS, or the waiter found the order on the bill "
         "(ZDCX) he checked afterwards.\n\n";
  // The result is a subset of the given-up requests, which is why both counts are printed side by
  // side.
  const auto carried_out = CarriedOutAfterGivingUp(requests, rec);
  out << given_up.size()
      << " requests the driver gave up on; carried out by the POS all the same: **"
      << carried_out.size() << "**.\n\n";
  for (const Finding& f : carried_out)
    out << "- `" << Escape(f.id) << "` " << Escape(f.kind) << ": " << Escape(f.detail) << "\n";
  // The blank line follows only a printed list, so an empty list leaves no extra gap.
  if (!carried_out.empty()) out << "\n";

  // Lists whatever ReadRunFolder could not read, last, so a report built from partial files says
  // so.
  if (!files.problems.isEmpty()) {
    out << "## Not read\n\n";
    for (const QString& problem : files.problems) out << "- " << Escape(problem) << "\n";
    out << "\n";
  }
  // QTextStream buffers its output, so it must be flushed before text holds everything written.
  out.flush();
  return text;
}

}  // namespace servicereport
