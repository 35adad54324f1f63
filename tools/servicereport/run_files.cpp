/*
 * Reads the files of a run folder into one RunFiles. ReadRunFolder opens each file by name and
 * hands its bytes to a parser, which fills its part of the result and appends a line to the shared
 * problems list for whatever it could not read. The line-based files (ledger JSON lines,
 * space-separated fault log, tab-separated samples) skip bad lines and report only how many were
 * skipped. The JSON objects (site, reconcile, poll gaps) go through ObjectOf and keep their
 * defaults when it fails. Nothing stops the read: a missing or broken file leaves empty data and a
 * problem line.
 */
#include "run_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace servicereport {
namespace {

// JSON numbers arrive as doubles and are truncated toward zero here. A missing or non-number value
// gives 0. Millisecond epoch times are whole numbers well below 2^53, so the double holds them
// exactly.
std::int64_t Ms(const QJsonValue& value) {
  return static_cast<std::int64_t>(value.toDouble());
}

// Turns any JSON value into display text. Numbers use 15 significant digits, so 3 stays "3" and
// 0.1 stays "0.1". Objects and arrays become compact JSON, and null or a missing value becomes an
// empty string.
QString Text(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 15);
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isObject())
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray())
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  return {};
}

// A non-array value gives no findings, and a non-object item gives a finding with empty fields.
// The braces fill Finding in field declaration order, so kind, id and detail must stay in that
// order there.
std::vector<Finding> Findings(const QJsonValue& value, const char* detail_key) {
  std::vector<Finding> findings;
  for (const QJsonValue& item : value.toArray()) {
    const QJsonObject object = item.toObject();
    findings.push_back({object.value("kind").toString(), object.value("id").toString(),
                        Text(object.value(detail_key))});
  }
  return findings;
}

// Any parse error, and also valid JSON that is not an object, adds a problem line "file: not a
// JSON object (reason)" and returns nullopt.
std::optional<QJsonObject> ObjectOf(const QByteArray& text, const QString& file,
                                    QStringList& problems) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    problems << QStringLiteral("%1: not a JSON object (%2)").arg(file, error.errorString());
    return std::nullopt;
  }
  return document.object();
}

}  // namespace

std::vector<Request> ParseLedger(const QByteArray& text, QStringList& problems) {
  std::vector<Request> requests;
  int line_no = 0;
  int bad = 0;
  for (const QByteArray& line : text.split('\n')) {
    ++line_no;
    if (line.trimmed().isEmpty()) continue;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject object = document.object();
    // Only an object with a numeric lastPacketMs and a numeric station counts as a request. Other
    // fields default when absent: firstScreenMs stays unset unless it is a number, so null means
    // no screen, and a missing airtimeFloorMs reads as 0.
    if (!document.isObject() || !object.value("lastPacketMs").isDouble() ||
        !object.value("station").isDouble()) {
      ++bad;
      continue;
    }
    Request request;
    request.id = object.value("id").toString();
    request.handheld = object.value("handheld").toInt();
    request.station = object.value("station").toInt();
    request.kind = object.value("kind").toString();
    request.last_packet_ms = Ms(object.value("lastPacketMs"));
    if (object.value("firstScreenMs").isDouble())
      request.first_screen_ms = Ms(object.value("firstScreenMs"));
    request.outcome = object.value("outcome").toString();
    request.airtime_floor_ms = object.value("airtimeFloorMs").toDouble();
    if (object.value("billCheck").isBool()) request.bill_check = object.value("billCheck").toBool();
    requests.push_back(request);
  }
  // All skipped lines are reported as one count, not line by line.
  if (bad > 0)
    problems << QStringLiteral("ledger.jsonl: %1 lines skipped (not a request)").arg(bad);
  return requests;
}

// Each line is "MS ACTION ARGS…" or "MS end ACTION ARGS…". For example, "125000 end drop COM2"
// gives ms 125000, end true, action "drop", args "COM2". Runs of spaces are collapsed when the
// words are re-joined.
std::vector<FaultEvent> ParseFaultLog(const QByteArray& text, QStringList& problems) {
  std::vector<FaultEvent> events;
  int bad = 0;
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    bool ok = false;
    const std::int64_t ms = words.value(0).toLongLong(&ok);
    // A line is rejected when its time is not a number, it has no action, or it reads "end"
    // without one.
    if (!ok || words.size() < 2 || (words[1] == "end" && words.size() < 3)) {
      ++bad;
      continue;
    }
    FaultEvent event;
    event.ms = ms;
    event.end = words[1] == "end";
    event.action = event.end ? words[2] : words[1];
    event.args = words.mid(event.end ? 3 : 2).join(' ');
    events.push_back(event);
  }
  if (bad > 0) problems << QStringLiteral("faults.log: %1 lines skipped").arg(bad);
  return events;
}

std::vector<Sample> ParseSamples(const QByteArray& text, QStringList& problems) {
  std::vector<Sample> samples;
  int bad = 0;
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    const QStringList fields = line.split('\t');
    // Every flag starts false, so a line without exactly eight tab-separated fields fails the
    // check below. The fields are ms, program, pid, RSS KiB, open files, threads, CPU seconds and
    // log bytes.
    bool ok[8] = {};
    Sample sample;
    if (fields.size() == 8) {
      sample.ms = fields[0].toLongLong(&ok[0]);
      sample.program = fields[1];
      // An empty program name counts as a failed field.
      ok[1] = !sample.program.isEmpty();
      sample.pid = fields[2].toInt(&ok[2]);
      sample.rss_kib = fields[3].toLongLong(&ok[3]);
      sample.fds = fields[4].toInt(&ok[4]);
      sample.threads = fields[5].toInt(&ok[5]);
      sample.cpu_seconds = fields[6].toDouble(&ok[6]);
      sample.log_bytes = fields[7].toLongLong(&ok[7]);
    }
    // Keeps the sample only when all eight fields parsed.
    if (std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) {
      samples.push_back(sample);
    } else {
      ++bad;
    }
  }
  if (bad > 0) problems << QStringLiteral("samples.tsv: %1 lines skipped").arg(bad);
  return samples;
}

Reconcile ParseReconcile(const QByteArray& text, QStringList& problems) {
  Reconcile reconcile;
  const auto object = ObjectOf(text, "reconcile.json", problems);
  if (!object) return reconcile;
  // present is set only once the text parsed as an object. holds stays false when the key is
  // missing or not a boolean.
  reconcile.present = true;
  reconcile.holds = object->value("holds").toBool(false);
  const QJsonObject counts = object->value("counts").toObject();
  // Counts may be grouped one level deep ({"orders":{"keyed":3,...}}): "orders keyed".
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    // Plain values are stored as their display text; a nested object is flattened one level below.
    if (!it.value().isObject()) {
      reconcile.counts[it.key()] = Text(it.value());
      continue;
    }
    const QJsonObject group = it.value().toObject();
    for (auto sub = group.begin(); sub != group.end(); ++sub)
      reconcile.counts[it.key() + ' ' + sub.key()] = Text(sub.value());
  }
  reconcile.violations = Findings(object->value("violations"), "detail");
  // Unknown outcomes take their detail from the "truth" key, not from "detail".
  reconcile.unknown = Findings(object->value("unknown"), "truth");
  // late is replaced only when the file has a "late" array, so an absent key leaves it as it was,
  // which CarriedOutAfterGivingUp treats as "not listed".
  if (object->value("late").isArray()) reconcile.late = Findings(object->value("late"), "detail");
  return reconcile;
}

Site ParseSite(const QByteArray& text, QStringList& problems) {
  Site site;
  const auto object = ObjectOf(text, "site.json", problems);
  if (!object) return site;
  site.stations = object->value("stations").toInt();
  site.handhelds = object->value("handhelds").toInt();
  site.seed = object->value("seed").toInt();
  site.minutes = object->value("minutes").toInt();
  site.faults = object->value("faults").toString();
  // A missing startEpochMs gives 0, which ReportMarkdown takes as "start unknown" and replaces
  // with the earliest packet time.
  site.start_ms = Ms(object->value("startEpochMs"));
  return site;
}

void ParsePollGaps(const QByteArray& text, std::vector<PollGap>& handhelds,
                   std::vector<PollGap>& stations, QStringList& problems) {
  const auto object = ObjectOf(text, "pollgaps.json", problems);
  if (!object) return;
  // Either {"handhelds":{...},"stations":{...}} or one object of handheld numbers beside
  // station entries named by their port ("COM2") or "station 2".
  auto take = [](const QJsonObject& from, std::vector<PollGap>& into, const QString& prefix) {
    for (auto it = from.begin(); it != from.end(); ++it) {
      const QJsonObject gap = it.value().toObject();
      // Entries without a numeric maxGapMs are skipped. A missing atMs reads as 0.
      if (!gap.value("maxGapMs").isDouble()) continue;
      into.push_back({prefix + it.key(), Ms(gap.value("maxGapMs")), Ms(gap.value("atMs"))});
    }
  };
  // The nested form is chosen as soon as either key holds an object; a key that is absent then
  // contributes nothing.
  if (object->value("handhelds").isObject() || object->value("stations").isObject()) {
    take(object->value("handhelds").toObject(), handhelds, QString());
    take(object->value("stations").toObject(), stations, QStringLiteral("station "));
    return;
  }
  QJsonObject handheld_part;
  QJsonObject station_part;
  for (auto it = object->begin(); it != object->end(); ++it) {
    bool number = false;
    it.key().toInt(&number);
    // In the flat form, numeric keys are handhelds. Other keys lose "station" and "COM" and are
    // trimmed, so "COM2" and "station 2" both become "2" and, after the prefix, "station 2". When
    // two keys name the same station, insert keeps the one iterated last.
    if (number) {
      handheld_part.insert(it.key(), it.value());
    } else {
      QString key = it.key();
      key.remove(QStringLiteral("station")).remove(QStringLiteral("COM"));
      station_part.insert(key.trimmed(), it.value());
    }
  }
  take(handheld_part, handhelds, QString());
  take(station_part, stations, QStringLiteral("station "));
}

RunFiles ReadRunFolder(const QString& folder) {
  RunFiles files;
  const QDir dir(folder);
  // Only a file that is needed reports "missing" when it cannot be opened; faults.log may be
  // absent without a problem line. A file that does not open leaves its part of files at its
  // default.
  auto read = [&](const char* name, bool needed) -> std::optional<QByteArray> {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
      if (needed) files.problems << QStringLiteral("%1: missing").arg(name);
      return std::nullopt;
    }
    return file.readAll();
  };
  // The parsers run in this order, so the problems list follows the same file order in the report.
  if (auto text = read("site.json", true)) files.site = ParseSite(*text, files.problems);
  if (auto text = read("ledger.jsonl", true)) files.requests = ParseLedger(*text, files.problems);
  if (auto text = read("faults.log", false)) files.faults = ParseFaultLog(*text, files.problems);
  if (auto text = read("samples.tsv", true)) files.samples = ParseSamples(*text, files.problems);
  if (auto text = read("pollgaps.json", true))
    ParsePollGaps(*text, files.handheld_gaps, files.station_gaps, files.problems);
  if (auto text = read("reconcile.json", true))
    files.reconcile = ParseReconcile(*text, files.problems);
  return files;
}

}  // namespace servicereport
