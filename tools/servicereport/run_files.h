#pragma once
// The files of a service day as servicereport reads them (all UTF-8, in the run's folder):
// ledger.jsonl, pollgaps.json, faults.log, samples.tsv, reconcile.json and site.json. A line
// or member that does not parse is skipped and counted, never fatal: a report of a run that
// went wrong is what the engineer needs most.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace servicereport {

// One request a waiter keyed.
struct Request {
  QString id;
  int handheld = 0;
  int station = 0;
  QString kind;
  std::int64_t last_packet_ms = 0;
  std::optional<std::int64_t> first_screen_ms;
  QString outcome;  // success, failure, unknown, busy, none
  double airtime_floor_ms = 0;
  // An order the waiter looked for on the bill (ZDCX) after a busy or missing answer: found
  // there or not.
  std::optional<bool> bill_check;
};

struct Site {
  int stations = 0;
  int handhelds = 0;
  int seed = 0;
  int minutes = 0;
  QString faults;
  std::int64_t start_ms = 0;
};

// One line of faults.log: an event, or the end of a period ("end <action>").
struct FaultEvent {
  std::int64_t ms = 0;
  QString action;
  QString args;
  bool end = false;
};

// One line of samples.tsv.
struct Sample {
  std::int64_t ms = 0;
  QString program;
  int pid = 0;
  std::int64_t rss_kib = 0;
  int fds = 0;
  int threads = 0;
  double cpu_seconds = 0;
  std::int64_t log_bytes = 0;
};

struct PollGap {
  QString who;  // a handheld's number or "station N"
  std::int64_t max_gap_ms = 0;
  std::int64_t at_ms = 0;
};

struct Finding {
  QString kind;
  QString id;
  QString detail;
};

struct Reconcile {
  bool present = false;  // reconcile.json was read
  bool holds = false;
  std::map<QString, QString> counts;
  std::vector<Finding> violations;
  std::vector<Finding> unknown;  // detail holds the truth
  // Requests the POS carried out although the handheld read busy or no answer, as the
  // reconciliation lists them ("late"); absent when it does not.
  std::optional<std::vector<Finding>> late;
};

struct RunFiles {
  Site site;
  std::vector<Request> requests;
  std::vector<FaultEvent> faults;
  std::vector<Sample> samples;
  std::vector<PollGap> handheld_gaps;
  std::vector<PollGap> station_gaps;
  Reconcile reconcile;
  QStringList problems;  // what could not be read, for the report's end
};

std::vector<Request> ParseLedger(const QByteArray& text, QStringList& problems);
std::vector<FaultEvent> ParseFaultLog(const QByteArray& text, QStringList& problems);
std::vector<Sample> ParseSamples(const QByteArray& text, QStringList& problems);
Reconcile ParseReconcile(const QByteArray& text, QStringList& problems);
Site ParseSite(const QByteArray& text, QStringList& problems);
void ParsePollGaps(const QByteArray& text, std::vector<PollGap>& handhelds,
                   std::vector<PollGap>& stations, QStringList& problems);

// Reads every file of the folder; a missing file is a problem, not an error.
RunFiles ReadRunFolder(const QString& folder);

}  // namespace servicereport
