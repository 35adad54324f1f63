// Renders the console's pages offscreen into PNG files for the documentation:
//   console_screenshots OUTPUT-FOLDER
// The console runs on a temporary program folder against the private database on 3308 (the
// demo restaurant); possim on 8091 is only needed for actions that call the POS server.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "exchange/gbk.h"
#include "gateway/console/clear_codes_dialog.h"
#include "gateway/console/device_dialog.h"
#include "gateway/console/generate_codes_dialog.h"
#include "gateway/console/main_window.h"
#include "gateway/console/map_code_dialog.h"
#include "gateway/console/qt_messages.h"
#include "gateway/mapping/device_registry.h"
#include "gateway/mapping/group_types.h"

namespace {

// Renders the widget and saves it, printing the path to stdout on success or a message to stderr
// on failure. A false result lets main carry on and exit with 1 at the end.
bool Save(QWidget* widget, const QString& path) {
  if (!widget->grab().save(path)) {
    std::fprintf(stderr, "console_screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 on wrong usage and with 1 if startup or any picture fails.
  if (argc != 2) {
    std::fprintf(stderr, "Usage: console_screenshots OUTPUT-FOLDER\n");
    return 2;
  }
  // The offscreen platform is used only when none is set already, so a display can still be
  // chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Chinese captions need a CJK font; the install script installs this one.
  QApplication::setFont(QFont("WenQuanYi Micro Hei", 10));
  // A relative output folder is resolved against the current directory, and mkpath creates any
  // missing parent folders.
  const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(output);

  // The temporary folder gets a minimal ini file with CRLF line ends before the window is built on
  // it. The folder is deleted when main returns.
  QTemporaryDir folder;
  std::ofstream(folder.filePath("KelmarHand.ini").toStdString())
      << "[Configs]\r\nServerIP=127.0.0.1\r\nOrvexFileName=Orvex\r\n";
  gateway::MainWindow window(folder.path().toStdString());
  if (!window.Start()) return 1;
  window.resize(1100, 720);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  auto* monitor = window.monitor();
  // The free tables by area, as handheld 001 would ask for them.
  monitor->request_edit()->setPlainText(QString::fromUtf8("KXHZ 001"));
  // The simulated request is sent and the first category is checked, so the simulation and
  // category tabs show content.
  QTest::mouseClick(monitor->simulate_button(), Qt::LeftButton);
  monitor->category_list()->item(0)->setCheckState(Qt::Checked);

  bool ok = true;
  const char* upper[] = {"monitor-rules", "monitor-simulation", "monitor-categories"};
  for (int i = 0; i < 3; ++i) {
    monitor->upper_tabs()->setCurrentIndex(i);
    QTest::qWait(50);
    // Save is evaluated before ok, so every picture is taken even after an earlier one failed.
    ok = Save(&window, output + "/" + upper[i] + ".png") && ok;
  }
  // Page indexes in order: 0 main, 1 mapping, 2 settings, 3 devices.
  window.pages()->setCurrentIndex(1);
  QTest::qWait(50);
  ok = Save(&window, output + "/mapping-dishes.png") && ok;
  window.mapping()->tabs()->setCurrentIndex(1);
  QTest::qWait(50);
  ok = Save(&window, output + "/mapping-set-meals.png") && ok;

  window.pages()->setCurrentIndex(2);
  QTest::qWait(50);
  ok = Save(&window, output + "/settings.png") && ok;

  // A few devices for the picture, removed again afterwards.
  gateway::Database& db = window.gateway().db();
  std::vector<std::string> added;
  auto add = [&](gateway::DeviceKind kind, const gateway::DeviceFields& fields) {
    gateway::SaveDevice(db, kind, "", fields);
    // The highest id after each save is taken as the new device's id, so that it can be deleted
    // below; it is recorded only if the query opens.
    if (db.OpenQuery("select max(id) from tbl_handzr_set"))
      added.push_back(db.query().Field(size_t{0}));
  };
  add(gateway::DeviceKind::kBaseStation, {"01", "1", "COM1", ""});
  add(gateway::DeviceKind::kHandheld, {"1", "1", "", "SN20250001"});
  add(gateway::DeviceKind::kHandheld, {"2", "1", "", "SN20250002"});
  window.pages()->setCurrentIndex(3);
  QTest::qWait(50);
  ok = Save(&window, output + "/devices-stations.png") && ok;
  window.devices()->tabs()->setCurrentIndex(1);
  QTest::qWait(50);
  ok = Save(&window, output + "/devices-handhelds.png") && ok;
  // Only the ids recorded above are deleted.
  for (const std::string& id : added) gateway::DeleteDevice(db, id);

  // The dialogs, as their buttons open them.
  gateway::QtMessages messages(&window);
  const gateway::MapTab& dishes = gateway::MapTabs()[0];
  gateway::MapItem item{"1001", "A-1203", exchange::ToGbk("宫保鸡丁"), "1203"};
  // The callbacks return empty results; the dialogs are only shown, never accepted.
  gateway::MapCodeDialog code(
      dishes, item, gateway::kLengthHandType,
      [](const std::string&) { return gateway::EditResult{}; }, messages, &window);
  gateway::GenerateCodesDialog generate(
      dishes, [](const gateway::GenerateRequest&) { return gateway::EditResult{}; }, messages,
      &window);
  gateway::ClearCodesDialog clear(
      gateway::MapTabs()[3],
      [](gateway::ClearBasis, const std::string&, const std::string&) {
        return gateway::EditResult{};
      },
      messages, &window);
  gateway::DeviceDialog device(
      gateway::DeviceKind::kBaseStation, QString::fromUtf8("基站-->修改"), {"01", "1", "COM1", ""},
      true, [](const gateway::DeviceFields&) { return gateway::DeviceResult{}; }, messages,
      &window);
  const std::pair<QDialog*, const char*> dialogs[] = {{&code, "dialog-map-code"},
                                                      {&generate, "dialog-generate-codes"},
                                                      {&clear, "dialog-clear-codes"},
                                                      {&device, "dialog-device"}};
  // Each dialog is shown, captured on its own and hidden again before the next one.
  for (const auto& [dialog, name] : dialogs) {
    dialog->show();
    QTest::qWait(50);
    ok = Save(dialog, output + "/" + name + ".png") && ok;
    dialog->hide();
  }
  // Returns to the first page and tab so the final picture shows the window as it opens.
  window.pages()->setCurrentIndex(0);
  monitor->upper_tabs()->setCurrentIndex(0);
  QTest::qWait(50);
  ok = Save(&window, output + "/main-window.png") && ok;
  return ok ? 0 : 1;
}
