// The report of a small run folder (run/: 2 stations × 2 handhelds, 3 minutes, a violation,
// an unknown outcome, a busy answer carried out all the same, a restarted driver), from
// the files as servicereport reads them and from the program itself.
#include "report_text.h"
#include "run_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "support/program_folder.h"

namespace servicereport {
namespace {

QString RunFolder() {
  return QString::fromStdString(testing_support::SourceDir() + "/tests/unit/servicereport/run");
}

TEST(RunFilesTest, ReadsTheFolderAndCountsWhatItSkips) {
  const RunFiles files = ReadRunFolder(RunFolder());
  EXPECT_EQ(files.site.stations, 2);
  EXPECT_EQ(files.site.start_ms, 1'765'600'000'000);
  ASSERT_EQ(files.requests.size(), 7u);
  EXPECT_FALSE(files.requests[5].first_screen_ms.has_value());
  EXPECT_EQ(files.samples.size(), 8u);
  EXPECT_EQ(files.faults.size(), 6u);
  EXPECT_TRUE(files.faults[2].end);
  EXPECT_EQ(files.faults[3].args, "4242");
  EXPECT_EQ(files.handheld_gaps.size(), 2u);
  EXPECT_EQ(files.station_gaps.size(), 2u);
  EXPECT_FALSE(files.reconcile.late.has_value());
  EXPECT_EQ(files.reconcile.counts.at("orders keyed"), "3");
  EXPECT_TRUE(files.requests[4].bill_check.value_or(false));
  EXPECT_EQ(files.problems, QStringList{"ledger.jsonl: 1 lines skipped (not a request)"});

  // Bad lines of the other files are skipped as well, and so is a broken JSON file.
  QStringList problems;
  EXPECT_EQ(ParseSamples("1\tOrvex\t2\t3\t4\t5\t6.5\t7\nbroken line\n1\tOrvex\tx\t3\t4\t5\t6\t7\n",
                         problems)
                .size(),
            1u);
  EXPECT_EQ(ParseFaultLog("12 driver-kill 5\n12 end\nxx possim-restart\n", problems).size(), 1u);
  EXPECT_FALSE(ParseReconcile("{\"holds\":tr", problems).present);
  EXPECT_EQ(problems.size(), 3);

  // Poll gaps also come as one object of handheld numbers beside the stations' ports.
  std::vector<PollGap> handhelds, stations;
  ParsePollGaps(
      R"({"17":{"maxGapMs":900,"atMs":5},"COM2":{"maxGapMs":700,"atMs":6},"9":{"bad":1}})",
      handhelds, stations, problems);
  ASSERT_EQ(handhelds.size(), 1u);
  EXPECT_EQ(handhelds[0].who, "17");
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].who, "station 2");
}

TEST(ReportTest, StatesTheVerdictAndTheFiguresOfTheRun) {
  const QString report = ReportMarkdown(ReadRunFolder(RunFolder()));
  for (const char* expected : {
           "**The ledger does not hold**: 1 violations, 1 outcomes unknown to the waiter.",
           "- `h001-0002` booked twice: 2 in the POS",
           "- `h002-0001`: present once",
           "Answered \"系统繁忙\" (busy): 1 of 7, 14.3 %.",
           "| 1 | 2 | 2 | 0 |",  // minute 1: both answers on station 1
           "| 2 | 3 | 1 | 2 |",
           "The longest time any handheld went unpolled: 21.0 s (handheld 3, ending at 01:51).",
           "| 00:40 | 01:10 | pos-latency 6000 9000 |",
           "| 01:40 |  | driver-kill 4242 |",
           "- KelmarHand: no process sampled twice after the first 5 minutes",
           "- CPU seconds per request, KelmarHand: 750.00 ms (4.5 s in all",
           "- CPU seconds per request, Orvex: 333.33 ms (2.0 s in all",
           "- Log bytes per request: 500 ",
           "2 requests the driver gave up on; carried out by the POS all the same: **1**.",
           "- `h003-0002` DC: on the bill the waiter checked afterwards",
           "Counting the 1 requests without a screen as waits over 30 s, the wait of every "
           "request: "
           "p50 2.00 s, p95 over 30 s, p99 over 30 s.",
           "| orders inPos | 3 |",
       }) {
    EXPECT_TRUE(report.contains(QString::fromUtf8(expected))) << expected << "\n--- in ---\n"
                                                              << report.toStdString();
  }
  // The waits per command kind: DC has 3 answered of 3 (2 s, 5 s, 21 s).
  EXPECT_TRUE(report.contains("| DC | 3 | 3 | 5.00 s | 21.0 s | 21.0 s |")) << report.toStdString();
}

TEST(ServiceReportProgramTest, WritesTheReportAndThePlotAndPrintsTheReport) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const QString& name : QDir(RunFolder()).entryList(QDir::Files)) {
    ASSERT_TRUE(QFile::copy(RunFolder() + "/" + name, dir.filePath(name)));
  }
  const std::string program = testing_support::BuiltProgramDir() + "/servicereport";
  const std::string printed_file = dir.filePath("printed.md").toStdString();
  const std::string command =
      program + " --out '" + dir.path().toStdString() + "' > '" + printed_file + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  QFile report(dir.filePath("report.md"));
  QFile printed(QString::fromStdString(printed_file));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  const QByteArray text = report.readAll();
  EXPECT_TRUE(
      text.startsWith("# Service day: 2 stations × 2 handhelds, 3 minutes, faults lunch, seed 7"));
  EXPECT_EQ(printed.readAll(), text);
  const QImage plot(dir.filePath("waits.png"));
  ASSERT_FALSE(plot.isNull());
  EXPECT_EQ(plot.size(), QSize(1600, 900));
  // Station 2's dots are on the plot (its colour over white, left of the legend).
  bool station_two = false;
  for (int y = 0; y < plot.height() && !station_two; ++y) {
    for (int x = 0; x < 1400 && !station_two; ++x) {
      const QColor c = plot.pixelColor(x, y);
      station_two =
          c.red() > 240 && c.green() > 150 && c.green() < 190 && c.blue() > 70 && c.blue() < 115;
    }
  }
  EXPECT_TRUE(station_two);

  // A folder without a ledger: an error, nothing written.
  QTemporaryDir empty;
  const std::string none = program + " --out '" + empty.path().toStdString() + "' 2>/dev/null";
  const int status = std::system(none.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(QFile::exists(empty.filePath("report.md")));
}

}  // namespace
}  // namespace servicereport
