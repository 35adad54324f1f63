// servicereport: the report of a service day from the files of its run folder (ledger.jsonl,
// pollgaps.json, faults.log, samples.tsv, reconcile.json, site.json): writes report.md and
// waits.png into the folder and prints the report.
//
//   servicereport --out DIR
//
// Exit status: 0 written, 1 the folder holds no ledger or the files could not be written, 2
// bad arguments.

#include "report_text.h"
#include "run_files.h"
#include "waits_plot.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  QString folder;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      folder = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: servicereport --out DIR\n");
      return 0;
    } else {
      std::fprintf(stderr, "usage: servicereport --out DIR\n");
      return 2;
    }
  }
  if (folder.isEmpty()) {
    std::fprintf(stderr, "usage: servicereport --out DIR\n");
    return 2;
  }
  // Drawing text needs a GUI application; the plot is drawn off screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const QDir dir(folder);
  if (!QFile::exists(dir.filePath("ledger.jsonl"))) {
    std::fprintf(stderr, "servicereport: %s holds no ledger.jsonl\n", qPrintable(dir.path()));
    return 1;
  }
  const servicereport::RunFiles files = servicereport::ReadRunFolder(dir.path());
  const QByteArray report = servicereport::ReportMarkdown(files).toUtf8();
  QFile out(dir.filePath("report.md"));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(report) != report.size() ||
      !out.flush()) {
    std::fprintf(stderr, "servicereport: cannot write %s\n", qPrintable(out.fileName()));
    return 1;
  }
  out.close();
  const QString png = dir.filePath("waits.png");
  if (!servicereport::WaitsPlot(files).save(png, "PNG")) {
    std::fprintf(stderr, "servicereport: cannot write %s\n", qPrintable(png));
    return 1;
  }
  std::fwrite(report.constData(), 1, static_cast<std::size_t>(report.size()), stdout);
  return 0;
}
