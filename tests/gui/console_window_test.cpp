// The console window driven as an operator would, on the offscreen platform, over the real
// database and the POS substitute on the gateway's POS port.
#include <signal.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "gateway/console/clear_codes_dialog.h"
#include "gateway/console/device_dialog.h"
#include "gateway/console/generate_codes_dialog.h"
#include "gateway/console/main_window.h"
#include "gateway/console/map_code_dialog.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gui/message_box_catcher.h"
#include "support/driver_side.h"
#include "support/program_folder.h"
#include "support/wait.h"

using console_test::MessageBoxCatcher;
using gateway::MainWindow;
using testing_support::ProgramFolder;

namespace {

// Runs `act` once on the next visible top-level widget of type T (a modal dialog the test
// opens with a click).
template <typename T>
class OnNextDialog {
 public:
  // Polls the top-level widgets every 20 ms, from the event loop the modal dialog runs, and acts
  // on the first visible T. The timer stops before `act` runs, because clicks inside `act` can
  // open message boxes with their own event loops, and a running timer would find the same dialog
  // and act on it again. The object must stay alive until the dialog has appeared; its timer ends
  // with it.
  explicit OnNextDialog(std::function<void(T*)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = dynamic_cast<T*>(widget);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        timer_.stop();
        act_(dialog);
        return;
      }
    });
    timer_.start(20);
  }

 private:
  std::function<void(T*)> act_;
  QTimer timer_;
};

// Converts UTF-8 literals to GBK, the encoding these tests send their SQL and device text in;
// Value applies it to its SQL and turns its result back with ToUtf8.
std::string G(const char* utf8) {
  return exchange::ToGbk(utf8);
}

// The first column of the first row (UTF-8); "" when there is none.
QString Value(gateway::Database& db, const std::string& sql_utf8) {
  // A failed query returns the database error inside angle brackets, so a comparison shows the
  // error instead of silently matching an empty expected value.
  if (!db.OpenQuery(gateway::Sql(G(sql_utf8.c_str()))))
    return "<" + QString::fromStdString(exchange::ToUtf8(db.last_error())) + ">";
  if (db.query().IsEmpty()) return "";
  return QString::fromStdString(exchange::ToUtf8(db.query().Field(size_t{0})));
}

// The mapping codes of a group (id -> code), to put back what a test changed.
using MapCodeList = std::vector<std::pair<std::string, std::string>>;

// Rows are ordered by group_oldcode, the order the generated codes are checked in; a failed query
// gives an empty list, and restoring that list changes nothing.
MapCodeList MapCodes(gateway::Database& db, const char* type) {
  std::vector<std::pair<std::string, std::string>> codes;
  if (!db.OpenQuery(gateway::Sql(
          "select id,handzr_code from tbl_handzr_code where group_type='{}' order by group_oldcode",
          {type})))
    return codes;
  for (auto& query = db.query(); !query.Eof(); query.Next())
    codes.emplace_back(query.Field("id"), query.Field("handzr_code"));
  return codes;
}

// Writes each remembered code back by row id; rows added after the list was taken keep whatever
// code they have. ExecSql's results are not checked.
void RestoreMapCodes(gateway::Database& db, const MapCodeList& codes) {
  for (const auto& [id, code] : codes)
    db.ExecSql(
        gateway::Sql("update tbl_handzr_code set handzr_code='{}' where id={#}", {code, id}));
}

}  // namespace

// Each test gets a fresh program folder and window through init and cleanup. The POS substitute
// runs for the whole case and is restarted only by the tests that need it slow, which restart it
// plain before their checks.
class ConsoleWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { StartPossim({}); }
  void cleanupTestCase() { possim_folder_.reset(); }
  void init();
  void cleanup();

  void startUpFillsTheWindow();
  void simulationRefusesABlankRequest();
  void simulationGoesThroughTheSlotFile();
  void simulationCopiesTheTokenToEveryHandheld();
  void requestsAreServedDuringALongAction();
  void categoryCheckListLimitsTheDishFile();
  void downloadWritesTheDeviceFilesFirstAndWarnsOfSharedCodes();
  void closeTakesTwoClicks();
  void slowPosShowsTheBusyState();
  void trayRestoresTheWindow();
  void messageBoxes_data();
  void messageBoxes();
  void withoutDisplayRunsHeadless();
  void gatewayOpensTheConsoleAndClosesOnSigterm();
  void logViewKeepsTheNewestLines();
  void driverRequestsAreServedByTheWindow();
  void settingsAreSavedAndReadBack();
  void settingsThatCannotBeSavedLeaveTheFile();
  void devicesAreAddedChangedAndDeleted();
  void mappingCodeIsChangedAndADuplicateRefused();
  void mappingCodesAreClearedAndGenerated();
  void setMealContentsFollowTheCurrentSetMeal();

 private:
  void StartPossim(const std::vector<std::string>& extra);
  QString LogText() const {
    return window_->monitor()->findChild<QPlainTextEdit*>("logView")->toPlainText();
  }
  // The window's own database connection, so the test reads exactly what the window's actions
  // wrote.
  gateway::Database& Db() { return window_->gateway().db(); }
  // A base station on channel 1 (removed again by cleanup), so that the device files the
  // data-file runs write hold a station and nothing is asked.
  void AddStation() {
    QVERIFY(
        Db().ExecSql("insert into tbl_handzr_set(hand_type,hand_code,hand_orvexno,hand_port) "
                     "values('JZ','1',1,'COM1')"));
  }
  // Selects the settings page, changes it with `edit` and saves; the boxes shown.
  std::vector<console_test::SeenBox> SaveSettings(
      const std::function<void(gateway::SettingsPage*)>& edit);
  // The settings file's raw bytes; empty when the file cannot be read.
  std::string ConfigBytes() const;

  std::unique_ptr<ProgramFolder> possim_folder_;
  std::unique_ptr<ProgramFolder> folder_;
  std::unique_ptr<MainWindow> window_;
  // What the tests change in the database, put back after each test (also a failed one).
  QString last_device_id_;
  QString access_token_;
  MapCodeList map_codes_[3];
};

// The old substitute is ended first so that port 8091 is free for the new one; `extra` adds fault
// options. Start-up counts as done once its output file holds a line.
void ConsoleWindowTest::StartPossim(const std::vector<std::string>& extra) {
  possim_folder_.reset();
  possim_folder_ = std::make_unique<ProgramFolder>(std::vector<std::string>{"possim"});
  std::vector<std::string> arguments{"--port", "8091"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  possim_folder_->Start("possim", arguments);
  QVERIFY2(testing_support::WaitUntil(
               [&] { return !possim_folder_->ReadUtf8Lines("possim.out").empty(); }),
           "possim did not start");
}

// The configuration points the gateway at the local POS substitute and sets the driver file name.
// After the window has started and been exposed, the highest device id, the cached access token
// and the three mapping-code groups are recorded for cleanup.
void ConsoleWindowTest::init() {
  folder_ = std::make_unique<ProgramFolder>();
  folder_->WriteConfig({"ServerIP=127.0.0.1", "OrvexFileName=Orvex"});
  window_ = std::make_unique<MainWindow>(folder_->path());
  QVERIFY(window_->Start());
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  // ifnull makes an empty table record 0, so cleanup's "id>0" still removes every device a test
  // added.
  last_device_id_ = Value(Db(), "select ifnull(max(id),0) from tbl_handzr_set");
  access_token_ =
      Value(Db(), "select local_field from tbl_local_cache where local_key='accessToken'");
  map_codes_[0] = MapCodes(Db(), "GD");
  map_codes_[1] = MapCodes(Db(), "TB");
  map_codes_[2] = MapCodes(Db(), "GT");
}

// Puts the database back only while the connection is up: devices above the recorded id are
// deleted, the token row is replaced with the recorded value, and the mapping codes are rewritten.
// The window goes before its folder, since the gateway it runs works in that folder.
void ConsoleWindowTest::cleanup() {
  if (window_ && window_->gateway().db().connected()) {
    Db().ExecSql(
        gateway::Sql("delete from tbl_handzr_set where id>{#}", {last_device_id_.toStdString()}));
    Db().ExecSql("delete from tbl_local_cache where local_key='accessToken'");
    Db().ExecSql(
        gateway::Sql("insert into tbl_local_cache(local_key,local_field,local_value) "
                     "values('accessToken','{}','')",
                     {access_token_.toStdString()}));
    for (const auto& codes : map_codes_) RestoreMapCodes(Db(), codes);
  }
  window_.reset();
  folder_.reset();
}

void ConsoleWindowTest::startUpFillsTheWindow() {
  QCOMPARE(window_->windowTitle(), QString("Kelmar无线手持机通讯程序"));
  QTabWidget* pages = window_->pages();
  QStringList captions;
  for (int i = 0; i < pages->count(); ++i) captions << pages->tabText(i);
  QCOMPARE(captions, QStringList({"通讯监控", "基础数据编码映射", "系统设置", "基站手持机设置"}));
  QCOMPARE(pages->currentIndex(), 0);

  auto* monitor = window_->monitor();
  QStringList buttons;
  for (QPushButton* button :
       {monitor->launch_button(), monitor->sync_button(), monitor->download_button(),
        monitor->register_button(), monitor->close_button()})
    buttons << button->text();
  QCOMPARE(buttons,
           QStringList({"打开通讯", "同步映射数据", "手持机数据下载", "设备注册", "关闭通讯"}));
  QVERIFY(monitor->launch_button()->isEnabled());
  QStringList upper;
  for (int i = 0; i < monitor->upper_tabs()->count(); ++i)
    upper << monitor->upper_tabs()->tabText(i);
  QCOMPARE(upper, QStringList({"编码规则", "模拟测试", "按类别下载"}));
  // Nine slot entries, the first one selected.
  QCOMPARE(monitor->slot_list()->count(), 9);
  QCOMPARE(monitor->slot_list()->currentText(), QString("1"));
  QVERIFY(!monitor->update_token_check()->isChecked());

  // The rules text for the default handheld type carries the code-length rules.
  QStringList rules = monitor->rules_text()->toPlainText().split('\n');
  // The rules text has three lines: the handheld type with the driver name, the code-length rules,
  // then the remark.
  QCOMPARE(rules.size(), 3);
  QCOMPARE(rules[0], QString("   手持机类型：ZR-09-6.03A       无线接收程序名：Orvex"));
  QVERIFY(rules[1].startsWith("编码长度规则：菜品编码(5位)"));
  QCOMPARE(
      rules[2],
      QString(
          "备注：如果商户中心编码满足不了规则，最好设置映射编码，客户要求编码必须设置映射编码！"));

  // The category list holds the download categories of the demo, all unchecked.
  {
    auto* list = monitor->category_list();
    // The list holds exactly the categories the query counts: not deleted, active, category_type 1
    // and level 3.
    QCOMPARE(QString::number(list->count()),
             Value(Db(),
                   "select count(*) from tbl_goods_category where is_del=0 and is_active=1 "
                   "and category_type=1 and category_level=3"));
    QVERIFY(list->count() > 1);
    QVERIFY(list->CheckedNames().empty());
  }

  QCOMPARE(window_->findChild<QLabel*>("handTypeLabel")->text(),
           QString("手持机型号：ZR-09-6.03A"));
  QCOMPARE(window_->findChild<QLabel*>("orgLabel")->text(), QString("凯尔玛旗舰店"));
  QCOMPARE(window_->findChild<QLabel*>("versionLabel")->text(), QString("V1.0.20250415"));
  QVERIFY(window_->findChild<QLabel*>("clockLabel")
              ->text()
              .startsWith(QDate::currentDate().toString("yyyy-MM-dd")));
  // The log view starts with the start line and shows the start-up.
  QVERIFY(LogText().section('\n', 0, 0).endsWith("    开始-------------------"));
  // Besides the start marker on the first line, the start-up's mapping sync has logged its
  // completion.
  QVERIFY(LogText().contains("同步映射数据完成"));
}

// An empty request and one of whitespace only are both refused with one error box, and no slot
// request file is made.
void ConsoleWindowTest::simulationRefusesABlankRequest() {
  for (const char* request : {"", "  \n\t\n"}) {
    window_->monitor()->request_edit()->setPlainText(request);
    MessageBoxCatcher catcher;
    QTest::mouseClick(window_->monitor()->simulate_button(), Qt::LeftButton);
    QCOMPARE(catcher.boxes.size(), size_t{1});
    QCOMPARE(catcher.boxes[0].title, QString("系统提示："));
    QCOMPARE(catcher.boxes[0].text, QString("模拟基站数据为空,不能进行模拟测试"));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(!std::filesystem::exists(folder_->File("TXT/T1.TXT")));
  }
}

// Index 2 of the slot list is slot 3, so the request goes to T3.TXT and replaces its old content.
// A simulation writes no R3.TXT; its reply appears in the log.
void ConsoleWindowTest::simulationGoesThroughTheSlotFile() {
  folder_->WriteUtf8Lines("TXT/T3.TXT", {"OLD 001"});
  window_->monitor()->request_edit()->setPlainText("ABCD 007\n测试一行");
  window_->monitor()->slot_list()->setCurrentIndex(2);
  MessageBoxCatcher catcher;
  QTest::mouseClick(window_->monitor()->simulate_button(), Qt::LeftButton);
  QVERIFY(catcher.boxes.empty());
  // The slot's request file now holds the request, in GBK with CR LF.
  std::string bytes;
  QVERIFY(exchange::ReadFile(folder_->File("TXT/T3.TXT"), bytes));
  QCOMPARE(bytes, G("ABCD 007\r\n测试一行\r\n"));
  QVERIFY(!std::filesystem::exists(folder_->File("TXT/R3.TXT")));
  // Command processing logged the request; the reply lines follow in the log view.
  QVERIFY(QTest::qWaitFor([&] { return LogText().contains("模拟测试回复："); }));
  // The reply echoes the request header "ABCD 007" and then the not-handled line.
  QString log = LogText();
  QVERIFY(log.contains("T1-BEGIN---"));
  QString reply = log.section("模拟测试回复：", 1);
  QVERIFY2(reply.contains("    ABCD 007\n") && reply.contains("    收到,程序未处理！"),
           qPrintable(reply));
}

// Two handhelds with tokens of their own; each case resets 990001 to "t1" and sets the cache
// record. Unchecked keeps the handheld's token, checked copies the cache's token to both
// handhelds, and checked without a cache record leaves an empty token.
void ConsoleWindowTest::simulationCopiesTheTokenToEveryHandheld() {
  QVERIFY(
      Db().ExecSql(G("insert into tbl_handzr_set(id,hand_type,hand_code,account_token) values"
                     "(990001,'ZR','901','t1'),(990002,'ZR','902','t2')")));
  struct Case {
    const char* name;
    bool checked;
    const char* cache;  // accessToken in the local cache; null: no record
    const char* expected;
  } cases[] = {{"unchecked", false, "fresh", "t1"},
               {"checked", true, "fresh", "fresh"},
               {"no record", true, nullptr, ""}};
  for (const Case& test : cases) {
    Db().ExecSql(G("delete from tbl_local_cache where local_key='accessToken'"));
    if (test.cache)
      Db().ExecSql(G((std::string("insert into tbl_local_cache(local_key,local_field,local_value) "
                                  "values('accessToken','") +
                      test.cache + "','')")
                         .c_str()));
    Db().ExecSql(G("update tbl_handzr_set set account_token='t1' where id=990001"));
    window_->monitor()->update_token_check()->setChecked(test.checked);
    window_->monitor()->request_edit()->setPlainText("ABCD 007");
    MessageBoxCatcher catcher;
    QTest::mouseClick(window_->monitor()->simulate_button(), Qt::LeftButton);
    QVERIFY2(catcher.boxes.empty(), test.name);
    QCOMPARE(Value(Db(), "select account_token from tbl_handzr_set where id=990001"),
             QString(test.expected));
    if (test.checked)
      QCOMPARE(Value(Db(), "select account_token from tbl_handzr_set where id=990002"),
               QString(test.expected));
  }
}

// A station is added so the data-file run asks nothing; the only box each run shows is the
// shared-code warning.
void ConsoleWindowTest::categoryCheckListLimitsTheDishFile() {
  AddStation();
  auto* monitor = window_->monitor();
  // The demo's POS codes cut to their fields are shared: one warning box a run.
  auto download = [&] {
    MessageBoxCatcher catcher;
    QTest::mouseClick(monitor->download_button(), Qt::LeftButton);
    return catcher.boxes.size();
  };
  auto dishes = [&] { return folder_->ReadUtf8Lines("TXT/菜品表.TXT"); };

  QCOMPARE(download(), size_t{1});
  const size_t all = dishes().size();
  QVERIFY(all > 2);

  // One category checked: only its dishes, recognised by the category code in bytes 6-7.
  QListWidgetItem* item = monitor->category_list()->item(0);
  // With the first category checked, only its dishes are written, fewer than the full run gave.
  item->setCheckState(Qt::Checked);
  const QString code =
      Value(Db(), "select category_code from tbl_goods_category where category_name='" +
                      item->text().toStdString() + "' and category_level=3");
  QCOMPARE(download(), size_t{1});
  auto some = dishes();
  QVERIFY(!some.empty() && some.size() < all);
  // Each record is converted back to GBK so the slice counts bytes; substr(5, 2) takes the sixth
  // and seventh bytes. The expected value is the category code's last two characters, zero-padded:
  // code "103" gives "03", code "7" gives "07".
  for (const auto& record : some)
    QCOMPARE(QString::fromStdString(exchange::ToGbk(record).substr(5, 2)),
             code.right(2).rightJustified(2, '0'));

  // "全选" on and off again leaves nothing checked: every dish again.
  monitor->select_all_check()->setChecked(true);
  // Select-all checks every category; clearing it unchecks them all, and with nothing checked the
  // download writes every dish again.
  QCOMPARE(monitor->category_list()->CheckedNames().size(),
           size_t(monitor->category_list()->count()));
  monitor->select_all_check()->setChecked(false);
  QVERIFY(monitor->category_list()->CheckedNames().empty());
  QCOMPARE(download(), size_t{1});
  QCOMPARE(dishes().size(), all);
}

// The registry has no station, so the download first asks whether to write the device files
// anyway; `answer` is the button the catcher presses on each box.
void ConsoleWindowTest::downloadWritesTheDeviceFilesFirstAndWarnsOfSharedCodes() {
  // Device files as a simulator wrote them, beside a registry without a station.
  QVERIFY(exchange::WriteLines(folder_->File("TXT/基站.TXT"), {"1 COM1"}));
  auto download = [&](QMessageBox::StandardButton answer) {
    MessageBoxCatcher catcher(answer);
    QTest::mouseClick(window_->monitor()->download_button(), Qt::LeftButton);
    return catcher.boxes;
  };

  // Asked first: No keeps the device files; the data files are written all the same and
  // the codes their items share are named, with what to do.
  auto boxes = download(QMessageBox::No);
  // With No there are two boxes: the question, then the error about codes the data items share,
  // naming the setting and the code shared by 66 items.
  QCOMPARE(boxes.size(), size_t{2});
  QCOMPARE(boxes[0].text,
           QString("基站列表中没有本站点(全部信道)的基站：生成的基站文件将没有基站，通讯程序连不"
                   "上任何手持机。仍要生成基站及手持机文件吗?"));
  QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
  QVERIFY2(
      boxes[1].text.startsWith("手持机数据文件已生成，但有以下问题需要处理：\n\n菜品类别表.TXT："),
      qPrintable(boxes[1].text));
  QVERIFY2(boxes[1].text.contains("IsUseGoodsCodeSet=1") &&
               boxes[1].text.contains("共用的编码：SKU10(66个)"),
           qPrintable(boxes[1].text));
  QCOMPARE(boxes[1].icon, QMessageBox::Critical);
  // No leaves the station file as it was, yet the 66-dish file is written and the log says the
  // device files were kept.
  QCOMPARE(folder_->ReadUtf8Lines("TXT/基站.TXT"), std::vector<std::string>{"1 COM1"});
  QCOMPARE(folder_->ReadUtf8Lines("TXT/菜品表.TXT").size(), size_t{66});
  QVERIFY(LogText().contains("未生成基站及手持机文件，原文件保留。"));
  QVERIFY(LogText().contains("菜品表.TXT：多个菜品共用手持机编码"));

  // Yes writes them as the registry has them: without a station.
  boxes = download(QMessageBox::Yes);
  // Yes writes the station file from the registry, which has no station, so the file is empty.
  QCOMPARE(boxes.size(), size_t{2});
  QVERIFY(folder_->ReadUtf8Lines("TXT/基站.TXT").empty());

  // A station of the site: nothing to ask, and the driver's file lists it.
  AddStation();
  // With a station registered nothing is asked; the single box is the shared-code error, and the
  // file lists the station.
  boxes = download(QMessageBox::Yes);
  QCOMPARE(boxes.size(), size_t{1});
  QCOMPARE(folder_->ReadUtf8Lines("TXT/基站.TXT"), std::vector<std::string>{"1 COM1"});
}

void ConsoleWindowTest::closeTakesTwoClicks() {
  // The first click ends communication: the button becomes the exit button, the log gets the exit
  // and end lines, and the window stays open.
  QPushButton* close = window_->monitor()->close_button();
  QTest::mouseClick(close, Qt::LeftButton);
  QCOMPARE(close->text(), QString("退   出"));
  QVERIFY(window_->isVisible());
  QVERIFY(LogText().contains("    程序退出\n"));
  QVERIFY(LogText().endsWith("    结束-------------------"));

  // "打开通讯" takes the exit back.
  QTest::mouseClick(window_->monitor()->launch_button(), Qt::LeftButton);
  // Launching cancels the exit state: the caption goes back, and launch is disabled while
  // communication runs.
  QCOMPARE(close->text(), QString("关闭通讯"));
  QVERIFY(!window_->monitor()->launch_button()->isEnabled());

  // Stop, then exit: the window closes and the gateway's log file holds both the close and the
  // exit markers.
  QTest::mouseClick(close, Qt::LeftButton);
  QTest::mouseClick(close, Qt::LeftButton);
  QVERIFY(!window_->isVisible());
  QString file = QString::fromStdString(folder_->GatewayLogUtf8());
  QVERIFY(file.contains("===CLOSE===") && file.contains("===程序退出==="));
}

// The substitute answers after 1500 ms. mouseClick returns only once the registration's result box
// has been caught, so at least 5 ticks of the 100 ms probe show that the window's event loop kept
// running during the wait; the busy label's text is taken while it is shown.
void ConsoleWindowTest::slowPosShowsTheBusyState() {
  StartPossim({"--fault", "slow", "--slow-ms", "1500"});
  auto* busy = window_->findChild<QLabel*>("busyLabel");
  QString busy_text;
  int ticks = 0;
  // While the registration waits on the server the window's thread keeps running.
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    ++ticks;
    if (busy->isVisible()) busy_text = busy->text();
  });
  probe.start(100);
  MessageBoxCatcher catcher;
  QTest::mouseClick(window_->monitor()->register_button(), Qt::LeftButton);
  probe.stop();
  // The plain substitute is started again before the checks, so a failed check still leaves later
  // tests a normal server.
  StartPossim({});
  QCOMPARE(busy_text, QString("忙：设备注册，请稍候…"));
  QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
  QVERIFY(!busy->isVisible());
  QCOMPARE(catcher.boxes.size(), size_t{1});
  QCOMPARE(catcher.boxes[0].text, QString("设备注册完成"));
  QVERIFY(LogText().contains("设备注册成功"));
}

// The offscreen platform has no notification area: the icon's clicks are delivered as the
// desktop delivers them, through its activated() signal.
void ConsoleWindowTest::trayRestoresTheWindow() {
  // Three ways to restore the window: the menu action, a click and a double click, the last two
  // sent as the icon's activated() signal.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"打开系统", [&] { window_->tray().open_action()->trigger(); }},
      {"click", [&] { emit window_->tray().icon().activated(QSystemTrayIcon::Trigger); }},
      {"double click",
       [&] { emit window_->tray().icon().activated(QSystemTrayIcon::DoubleClick); }},
  };
  for (const auto& [way, restore] : ways) {
    window_->showMinimized();
    // The wait accepts a minimized window or a hidden one.
    QVERIFY(QTest::qWaitFor([&] { return window_->isMinimized() || !window_->isVisible(); }));
    restore();
    QVERIFY2(window_->isVisible() && !window_->isMinimized(), way);
  }
  // The right button opens the menu and leaves the window where it is.
  window_->showMinimized();
  QVERIFY(QTest::qWaitFor([&] { return window_->isMinimized() || !window_->isVisible(); }));
  // The context activation must leave the window minimized or hidden.
  emit window_->tray().icon().activated(QSystemTrayIcon::Context);
  QVERIFY(window_->isMinimized() || !window_->isVisible());
  // Restored so that cleanup and the next test start from a normal window.
  window_->showNormal();
}

// In each row `call` is a ShowMsg kind letter or, when it starts with a digit, an AskYesNo kind;
// `answer` is the button the catcher presses, `boxes` the number of boxes expected, `result` what
// AskYesNo returns and `texts` the button captions. Kinds "X" and "4" show no box, and AskYesNo
// then returns false.
void ConsoleWindowTest::messageBoxes_data() {
  QTest::addColumn<QString>("call");
  QTest::addColumn<int>("answer");
  QTest::addColumn<int>("boxes");
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("buttons");
  QTest::addColumn<bool>("result");
  QTest::addColumn<QString>("texts");  // the buttons read Chinese
  QTest::newRow("information") << "I" << int(QMessageBox::Ok) << 1 << "系统提示："
                               << int(QMessageBox::Information) << int(QMessageBox::Ok) << false
                               << "确定";
  QTest::newRow("error") << "S" << int(QMessageBox::Ok) << 1 << "系统提示："
                         << int(QMessageBox::Critical) << int(QMessageBox::Ok) << false << "确定";
  QTest::newRow("other kind") << "X" << int(QMessageBox::Ok) << 0 << "" << 0 << 0 << false << "";
  QTest::newRow("question yes") << "2" << int(QMessageBox::Yes) << 1 << "请问："
                                << int(QMessageBox::Question)
                                << int(QMessageBox::Yes | QMessageBox::No) << true << "是 否";
  QTest::newRow("question no") << "2" << int(QMessageBox::No) << 1 << "请问："
                               << int(QMessageBox::Question)
                               << int(QMessageBox::Yes | QMessageBox::No) << false << "是 否";
  QTest::newRow("three buttons, cancel")
      << "3" << int(QMessageBox::Cancel) << 1 << "请问：" << int(QMessageBox::Question)
      << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << false << "是 否 取消";
  QTest::newRow("question of another kind")
      << "4" << int(QMessageBox::Yes) << 0 << "" << 0 << 0 << false << "";
}

void ConsoleWindowTest::messageBoxes() {
  QFETCH(QString, call);
  QFETCH(int, answer);
  QFETCH(int, boxes);
  QFETCH(QString, title);
  QFETCH(int, icon);
  QFETCH(int, buttons);
  QFETCH(bool, result);
  QFETCH(QString, texts);
  MessageBoxCatcher catcher(static_cast<QMessageBox::StandardButton>(answer));
  auto& messages = window_->gateway().messages();
  bool answered = false;
  // A leading digit selects AskYesNo with the whole string as its number; a letter goes to ShowMsg
  // as the kind text.
  if (call[0].isDigit())
    answered = messages.AskYesNo(G("要继续吗？"), call.toInt());
  else
    messages.ShowMsg(G("消息正文"), call.toStdString());
  QCOMPARE(int(catcher.boxes.size()), boxes);
  QCOMPARE(answered, result);
  // With no box shown there is nothing more to compare.
  if (boxes == 0) return;
  QCOMPARE(catcher.boxes[0].title, title);
  QCOMPARE(int(catcher.boxes[0].icon), icon);
  QCOMPARE(int(catcher.boxes[0].buttons), buttons);
  QCOMPARE(catcher.boxes[0].button_texts, texts);
  // The message text arrives back in UTF-8 although it was handed over in GBK.
  QVERIFY(catcher.boxes[0].text == "要继续吗？" || catcher.boxes[0].text == "消息正文");
}

// The display variables are removed so the child starts without a display and runs headless; the
// platform variable is put back right after the start, once the child has its environment. With no
// settings file the child prints the headless notice and the missing-file message and exits with
// status 1 within 20 s.
void ConsoleWindowTest::withoutDisplayRunsHeadless() {
  ProgramFolder folder({"KelmarHand"});
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  qunsetenv("QT_QPA_PLATFORM");
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  pid_t pid = folder.Start("KelmarHand", {});
  qputenv("QT_QPA_PLATFORM", platform);
  // No KelmarHand.ini: the service says so on its console and ends.
  int status = folder.WaitExit(pid, 20000);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 1);
  std::string output;
  exchange::ReadFile(folder.File("KelmarHand.out"), output);
  QVERIFY2(output.find("running as --headless") != std::string::npos, output.c_str());
  QVERIFY2(output.find("未发现KelmarHand.ini配置文件!") != std::string::npos, output.c_str());
}

// Selecting another page and then the settings page makes the page load the file anew, as the
// unsaved-change check in settingsAreSavedAndReadBack shows; the boxes the save raises are
// returned.
std::vector<console_test::SeenBox> ConsoleWindowTest::SaveSettings(
    const std::function<void(gateway::SettingsPage*)>& edit) {
  window_->pages()->setCurrentIndex(0);
  window_->pages()->setCurrentIndex(2);
  edit(window_->settings());
  MessageBoxCatcher catcher;
  QTest::mouseClick(window_->settings()->save_button(), Qt::LeftButton);
  return catcher.boxes;
}

std::string ConsoleWindowTest::ConfigBytes() const {
  std::string bytes;
  exchange::ReadFile(folder_->File("KelmarHand.ini"), bytes);
  return bytes;
}

// A second program in its own folder, started while a display is available, logs to its window, so
// its terminal output lacks the started line; SIGTERM ends it with status 0 and the exit marker in
// its log file.
void ConsoleWindowTest::gatewayOpensTheConsoleAndClosesOnSigterm() {
  // The test runs on the offscreen platform, so the program sees a display.
  ProgramFolder folder({"KelmarHand"});
  folder.WriteConfig({"ServerIP=127.0.0.1"});
  pid_t pid = folder.Start("KelmarHand", {});
  QVERIFY(testing_support::WaitUntil(
      [&] { return folder.GatewayLogUtf8().find("已启动") != std::string::npos; },
      std::chrono::seconds(30)));
  std::string output;
  exchange::ReadFile(folder.File("KelmarHand.out"), output);
  // The log goes to the window, not to the terminal as headless.
  QVERIFY2(output.find("已启动") == std::string::npos, output.c_str());
  ::kill(pid, SIGTERM);
  int status = folder.WaitExit(pid, 20000);
  QVERIFY2(WIFEXITED(status), qPrintable(QString("status %1").arg(status)));
  QCOMPARE(WEXITSTATUS(status), 0);
  QVERIFY(folder.GatewayLogUtf8().find("===程序退出===") != std::string::npos);
}

void ConsoleWindowTest::logViewKeepsTheNewestLines() {
  auto* view = window_->findChild<gateway::LogView*>("logView");
  for (int i = 0; i < gateway::LogView::kMaxLines + 5; ++i)
    view->AddLine("line " + std::to_string(i));
  QCOMPARE(view->document()->blockCount(), gateway::LogView::kMaxLines);
  QCOMPARE(view->document()->lastBlock().text(),
           QString("line %1").arg(gateway::LogView::kMaxLines + 4));
}

// DriverSide runs the driver's link code under this folder's driver name, bound to this process's
// pid. Once the window logs the connection, the request on slot 2 is answered by a WM_LINK message
// whose lparam is the slot, with R2.TXT holding the reply.
void ConsoleWindowTest::driverRequestsAreServedByTheWindow() {
  // The driver's real link code, under the folder's driver name, bound to this window.
  testing_support::DriverSide driver(*folder_, ::getpid());
  driver.Announce();
  QVERIFY(QTest::qWaitFor([&] { return LogText().contains("通讯程序已连接"); }));

  driver.Send(2, {"ABCD 002"});
  // True once the driver has received a link message with this lparam, a slot number or a link
  // command.
  auto answered = [&](int64_t lparam) {
    for (const auto& message : driver.Received())
      if (message.msg == exchange::kWmLink && message.lparam == lparam) return true;
    return false;
  };
  QVERIFY(QTest::qWaitFor([&] { return answered(2); }));
  QCOMPARE(folder_->ReadUtf8Lines("TXT/R2.TXT"),
           std::vector<std::string>({"ABCD 002", "收到,程序未处理！"}));

  // "手持机数据下载" writes the files, then shows the driver its download page, after the
  // warning about the codes the demo's items share.
  AddStation();
  // A station is registered so the download asks nothing; after its shared-code box the driver
  // gets the show-download message.
  MessageBoxCatcher catcher;
  QTest::mouseClick(window_->monitor()->download_button(), Qt::LeftButton);
  QCOMPARE(catcher.boxes.size(), size_t{1});
  QVERIFY(QTest::qWaitFor([&] { return answered(exchange::kLinkShowDownload); }));
}

// A long action (the registration, waiting on a slow POS) holds no request up: the
// request of slot 3 is answered while the window still shows it is busy.
void ConsoleWindowTest::requestsAreServedDuringALongAction() {
  testing_support::DriverSide driver(*folder_, ::getpid());
  driver.Announce();
  QVERIFY(QTest::qWaitFor([&] { return LogText().contains("通讯程序已连接"); }));
  // The substitute now answers after 3000 ms, so many 50 ms ticks fall inside the busy period.
  StartPossim({"--fault", "slow", "--slow-ms", "3000"});
  bool sent = false;
  bool answered_while_busy = false;
  QTimer probe;
  // While the window is busy, the first tick sends the slot 3 request and later ticks look for its
  // answer; ticks outside the busy state do nothing, so an answer counted here came while the
  // registration was still waiting.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!window_->busy()) return;
    if (!sent) {
      driver.Send(3, {"XGMM 003"});
      sent = true;
      return;
    }
    for (const auto& message : driver.Received())
      if (message.msg == exchange::kWmLink && message.lparam == 3) answered_while_busy = true;
  });
  probe.start(50);
  MessageBoxCatcher catcher;
  QTest::mouseClick(window_->monitor()->register_button(), Qt::LeftButton);
  probe.stop();
  StartPossim({});
  QVERIFY(sent);
  QVERIFY(answered_while_busy);
  // The password-change request gets the refusal reply.
  QCOMPARE(folder_->ReadUtf8Lines("TXT/R3.TXT"),
           std::vector<std::string>({"XGMM 003", "不允许修改密码！"}));
}

void ConsoleWindowTest::settingsAreSavedAndReadBack() {
  QTemporaryDir config_home;
  // The autostart entry is written under this temporary folder, not into the user's own
  // configuration.
  qputenv("XDG_CONFIG_HOME", config_home.path().toUtf8());
  const QString entry = config_home.path() + "/autostart/KelmarHand服务.desktop";
  auto* page = window_->settings();
  AddStation();

  // The page shows the file when it is selected; the password is masked.
  window_->pages()->setCurrentIndex(2);
  QCOMPARE(page->text("ServerIP")->text(), QString("127.0.0.1"));
  QCOMPARE(page->text("ServerPassword")->echoMode(), QLineEdit::Password);
  QCOMPARE(page->hand_type()->currentText(), QString("ZR-09-6.03A"));
  QCOMPARE(page->number("LogKeepDays")->value(), 90);
  QCOMPARE(page->number("LogMaxMB")->value(), 1024);
  // A log older than the days the save keeps goes at once.
  const std::string old_log = folder_->File(
      "Log/ErrorLog" +
      gateway::DateText(std::chrono::system_clock::now() - std::chrono::hours(24 * 40)) + ".TXT");
  std::ofstream(old_log) << "x";
  QVERIFY(std::filesystem::exists(old_log));

  // A blank server name, an empty driver file name, a channel list with spaces, and zero as the
  // log size limit.
  auto boxes = SaveSettings([](gateway::SettingsPage* page) {
    page->text("ServerName")->setText("  ");
    page->text("OrvexFileName")->clear();
    page->text("HandSetDefCode")->setText("1, 2,5");
    page->check("IsUseGoodsCodeSet")->setChecked(true);
    page->check("AutoRunOrvex")->setChecked(true);
    page->show_mode()->setCurrentIndex(2);
    page->ticket()->setCurrentIndex(1);
    page->number("LogKeepDays")->setValue(30);
    page->number("LogMaxMB")->setValue(0);
  });
  // Saved; the data files written again still share category and set-meal codes.
  QCOMPARE(boxes.size(), size_t{1});
  // One box: saved, with the data files' problems; the dish file is not among them.
  QVERIFY2(
      boxes[0].text.startsWith(
          "系统配置信息保存成功，但生成的手持机数据文件有以下问题需要处理：\n\n菜品类别表.TXT："),
      qPrintable(boxes[0].text));
  QVERIFY2(!boxes[0].text.contains("菜品表.TXT"), qPrintable(boxes[0].text));
  gateway::Config saved;
  QVERIFY(gateway::LoadConfig(folder_->path(), saved));
  // The blank server name is stored as "root" and the cleared driver file name as the name init
  // wrote.
  QCOMPARE(saved.server_name, std::string("root"));
  QCOMPARE(saved.orvex_file_name, std::string("Orvex"));
  QCOMPARE(saved.hand_set_def_code, std::string("1, 2,5"));
  QCOMPARE(saved.is_use_goods_code_set, 1);
  QCOMPARE(saved.form_show_mode, 2);
  QCOMPARE(saved.prn_def_ticket, 1);
  QCOMPARE(saved.log_keep_days, 30);
  QCOMPARE(saved.log_max_mb, 0);
  QVERIFY(!std::filesystem::exists(old_log));
  // The running settings took the saved value as well.
  QCOMPARE(window_->gateway().config().is_use_goods_code_set, 1);  // the running settings too
  // The settings file is readable and writable by its owner only.
  QCOMPARE(std::filesystem::status(folder_->File("KelmarHand.ini")).permissions() &
               std::filesystem::perms::all,
           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  QVERIFY(std::filesystem::exists(folder_->File("TXT/菜品表.TXT")));
  QFile desktop(entry);
  QVERIFY(desktop.open(QIODevice::ReadOnly));
  // The autostart entry runs the test program's own path, quoted.
  QVERIFY(desktop.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() +
                                     "\"\n"));

  // A change left unsaved is gone when the page is selected again.
  page->text("ServerName")->setText("someone");
  // The unsaved name gives way to the saved "root" when the page is selected again.
  window_->pages()->setCurrentIndex(0);
  window_->pages()->setCurrentIndex(2);
  QCOMPARE(page->text("ServerName")->text(), QString("root"));

  // With codes of their own for the categories and set meals the save says so alone.
  QVERIFY(Db().ExecSql(
      "update tbl_handzr_code set handzr_code=lpad(group_oldid-1000,2,'0') where group_type='GT'"));
  // The update above gives each GT row a two-digit code of its own (group_oldid 1007 gives "07").
  // With these two code settings on, the save has nothing to warn about, and switching autostart
  // off removes its entry.
  boxes = SaveSettings([](gateway::SettingsPage* page) {
    page->check("AutoRunOrvex")->setChecked(false);
    page->check("IsUseGoodsTypCodeSet")->setChecked(true);
    page->check("IsUseTCCodeSet")->setChecked(true);
  });
  QCOMPARE(boxes.size(), size_t{1});
  QCOMPARE(boxes[0].text, QString("系统配置信息保存成功! "));
  QCOMPARE(boxes[0].icon, QMessageBox::Information);
  QVERIFY(!QFile::exists(entry));
  qunsetenv("XDG_CONFIG_HOME");
}

void ConsoleWindowTest::settingsThatCannotBeSavedLeaveTheFile() {
  const std::string before = ConfigBytes();
  struct Case {
    const char* key;
    const char* value;
    const char* error;
  } cases[] = {
      {"OrvexFileName", "../bin/sh", "无线接收程序名只能是文件名，不能含路径：../bin/sh"},
      {"OrvexFileName", "..", "无线接收程序名只能是文件名，不能含路径：.."},
      {"HandSetDefCode", "1,a", "站点基站信道号只能是数字，多个信道号中间用逗号隔开：1,a"},
      {"HandSetDefCode", "1,,2", "站点基站信道号只能是数字，多个信道号中间用逗号隔开：1,,2"}};
  // "../bin/sh" and ".." carry a path, "1,a" and "1,,2" are not comma-separated numbers; each is
  // refused before anything is written, so the file's bytes stay the same and ShowAllLogs, checked
  // in the same save, is not applied.
  for (const Case& test : cases) {
    auto boxes = SaveSettings([&](gateway::SettingsPage* page) {
      page->check("ShowAllLogs")->setChecked(true);
      page->text(test.key)->setText(test.value);
    });
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].text, QString(test.error));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(ConfigBytes(), before);
    QCOMPARE(window_->gateway().config().show_all_logs, 0);
  }

  // The autostart step fails (its folder cannot be made): the error names the step and
  // says that the file was written whole before it.
  AddStation();
  // A regular file named autostart in the temporary folder keeps the autostart folder from being
  // made; the settings are still saved whole, and the error names the autostart step.
  QTemporaryDir config_home;
  QFile blocker(config_home.path() + "/autostart");
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_CONFIG_HOME", config_home.path().toUtf8());
  auto boxes = SaveSettings([](gateway::SettingsPage* page) {
    page->check("AutoRunOrvex")->setChecked(true);
    page->check("AddGoodsMustKT")->setChecked(true);
  });
  qunsetenv("XDG_CONFIG_HOME");
  QCOMPARE(boxes.size(), size_t{1});
  QVERIFY2(boxes[0].text.startsWith("系统配置信息已保存，但设置开机自动启动失败："),
           qPrintable(boxes[0].text));
  gateway::Config saved;
  QVERIFY(gateway::LoadConfig(folder_->path(), saved));
  QCOMPARE(saved.auto_run_orvex, 1);
  QCOMPARE(saved.add_goods_must_kt, 1);

  // The data files fail (a folder stands where the dish file belongs): the settings were
  // saved all the same, and the box says both.
  std::filesystem::create_directories(folder_->File("TXT/菜品表.TXT/x"));
  // A folder at the dish file's path makes writing the data files fail; the settings are saved and
  // applied all the same, and the error reaches both the box and the log.
  boxes = SaveSettings([](gateway::SettingsPage* page) {
    page->check("AutoRunOrvex")->setChecked(false);
    page->check("ShowAllLogs")->setChecked(true);
  });
  QCOMPARE(boxes.size(), size_t{1});
  QCOMPARE(boxes[0].text, QString("系统配置信息已保存，但生成手持机数据文件失败：手持机数据文件"
                                  "菜品表.TXT未写成：无法写入文件: Is a directory"));
  QCOMPARE(boxes[0].icon, QMessageBox::Critical);
  QVERIFY(gateway::LoadConfig(folder_->path(), saved));
  QCOMPARE(saved.show_all_logs, 1);
  QCOMPARE(window_->gateway().config().show_all_logs, 1);
  QVERIFY(LogText().contains("系统配置信息已保存，但生成手持机数据文件失败："));
}

void ConsoleWindowTest::devicesAreAddedChangedAndDeleted() {
  using gateway::DeviceDialog;
  using gateway::DeviceKind;
  window_->pages()->setCurrentIndex(3);
  auto* page = window_->devices();
  gateway::ViewGrid* stations = page->grid(DeviceKind::kBaseStation);
  // The station grid lists exactly the JZ rows of the device table.
  QCOMPARE(QString::number(stations->rows().rows.size()),
           Value(Db(), "select count(*) from tbl_handzr_set where hand_type='JZ'"));

  // Nothing to change when the filter hides every row.
  stations->filter()->setText("no such station");
  {
    // With every row filtered out, change reports that no station can be edited.
    MessageBoxCatcher catcher;
    QTest::mouseClick(page->change_button(DeviceKind::kBaseStation), Qt::LeftButton);
    QCOMPARE(catcher.boxes.size(), size_t{1});
    QCOMPARE(catcher.boxes[0].text, QString("当前无基站可编辑! "));
  }
  stations->filter()->clear();

  // Add: a blank channel is refused with the dialog left open, then the station is saved.
  QString caption;
  bool focus_on_channel = false;
  {
    MessageBoxCatcher catcher;
    // A blank channel (a single space) is refused with one box; the dialog stays open with focus
    // on the channel box or its line edit, and the second OK with channel 2 saves the station.
    OnNextDialog<DeviceDialog> fill([&](DeviceDialog* dialog) {
      caption = dialog->windowTitle();
      dialog->code()->setText("J1");
      dialog->channel()->setCurrentText(" ");
      dialog->port()->setCurrentText("COM3");
      dialog->findChild<QPushButton*>("okButton")->click();
      QWidget* focus = dialog->focusWidget();
      focus_on_channel = dialog->isVisible() &&
                         (focus == dialog->channel() || focus == dialog->channel()->lineEdit());
      dialog->channel()->setCurrentText("2");
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    QTest::mouseClick(page->add_button(DeviceKind::kBaseStation), Qt::LeftButton);
    QCOMPARE(caption, QString("基站-->新增"));
    QCOMPARE(catcher.boxes.size(), size_t{1});
    QCOMPARE(catcher.boxes[0].text, QString("基站信道号不能为空! "));
    QVERIFY(focus_on_channel);
  }
  QVERIFY(stations->SelectRow("hand_code", "J1"));
  const std::string id = stations->rows().Value(stations->CurrentRow(), "id");

  // Change: the dialog shows the row; afterwards the grid stays on it. A port the driver
  // cannot open, or one another station has, is refused with the dialog left open; COM9 is
  // saved with a warning.
  AddStation();
  // AddStation put a station on COM1, so choosing COM1 for J1 is taken.
  QString shown;
  bool open_after_refusals = false;
  {
    MessageBoxCatcher catcher;
    // Three tries in one dialog: a device path in place of a port name is refused with the command
    // that maps it, COM1 is refused as taken, and COM9 is saved with an information box, since the
    // driver serves only COM1 to COM8.
    OnNextDialog<DeviceDialog> change([&](DeviceDialog* dialog) {
      shown = dialog->windowTitle() + "|" + dialog->code()->text() + "|" +
              dialog->channel()->currentText() + "|" + dialog->port()->currentText();
      dialog->port()->setCurrentText("/dev/ttyUSB0");
      dialog->findChild<QPushButton*>("okButton")->click();
      open_after_refusals = dialog->isVisible();
      dialog->port()->setCurrentText("COM1");
      dialog->findChild<QPushButton*>("okButton")->click();
      open_after_refusals = open_after_refusals && dialog->isVisible();
      dialog->port()->setCurrentText("COM9");
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    QTest::mouseClick(page->change_button(DeviceKind::kBaseStation), Qt::LeftButton);
    QCOMPARE(catcher.boxes.size(), size_t{3});
    QVERIFY(catcher.boxes[0].text.startsWith("基站端口号无效：/dev/ttyUSB0。"));
    QVERIFY(catcher.boxes[0].text.contains("Orvex --set-port COM1 /dev/ttyUSB0"));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(catcher.boxes[1].text.startsWith("基站端口COM1已有基站"),
             qPrintable(catcher.boxes[1].text));
    QCOMPARE(catcher.boxes[1].icon, QMessageBox::Critical);
    QVERIFY(catcher.boxes[2].text.startsWith("注意：通讯程序只处理COM1到COM8上基站的请求"));
    QCOMPARE(catcher.boxes[2].icon, QMessageBox::Information);
  }
  QVERIFY(open_after_refusals);
  QCOMPARE(shown, QString("基站-->修改|J1|2|COM3"));
  // The grid stays on the changed row, now on COM9.
  QCOMPARE(stations->rows().Value(stations->CurrentRow(), "id"), id);
  QCOMPARE(stations->rows().Value(stations->CurrentRow(), "hand_port"), std::string("COM9"));

  // A handheld on the other tab.
  page->tabs()->setCurrentIndex(1);
  gateway::ViewGrid* handhelds = page->grid(DeviceKind::kHandheld);
  // A handheld with code 7 on channel 0, found again by its factory number.
  OnNextDialog<DeviceDialog> add([&](DeviceDialog* dialog) {
    dialog->code()->setText("7");
    dialog->channel()->setCurrentText("0");
    dialog->factory_no()->setText("SN7");
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  QTest::mouseClick(page->add_button(DeviceKind::kHandheld), Qt::LeftButton);
  QVERIFY(handhelds->SelectRow("hand_no", "SN7"));

  {
    MessageBoxCatcher catcher;
    // Writing the device files lists the station as "2 COM9" and the handheld as "007 0", its code
    // padded to three digits.
    QTest::mouseClick(page->files_button(), Qt::LeftButton);
    QCOMPARE(catcher.boxes.size(), size_t{1});
    QCOMPARE(catcher.boxes[0].text, QString("基站及手持机文件生成完毕! "));
  }
  auto contains = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  QVERIFY(contains(folder_->ReadUtf8Lines("TXT/基站.TXT"), "2 COM9"));
  QVERIFY(contains(folder_->ReadUtf8Lines("TXT/点菜机.TXT"), "007 0"));  // 7 is handheld 007

  // Delete asks first: No keeps the handheld, Yes deletes it.
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    // Deleting asks first: the handheld stays after No and is gone after Yes.
    QVERIFY(handhelds->SelectRow("hand_no", "SN7"));
    MessageBoxCatcher catcher(answer);
    QTest::mouseClick(page->delete_button(DeviceKind::kHandheld), Qt::LeftButton);
    QCOMPARE(catcher.boxes.size(), size_t{1});
    QCOMPARE(catcher.boxes[0].text, QString("确定要删除该手持机吗?  "));
    QCOMPARE(handhelds->SelectRow("hand_no", "SN7"), answer == QMessageBox::No);
  }
}

void ConsoleWindowTest::mappingCodeIsChangedAndADuplicateRefused() {
  using gateway::MapCodeDialog;
  // Every dish has a code of its own here, whatever earlier runs left.
  QVERIFY(Db().ExecSql(
      "update tbl_handzr_code set handzr_code=concat('G',group_oldcode) where group_type='GD'"));
  // The update above gives every dish the code G plus its POS code, so each code is unique
  // whatever earlier runs left.
  window_->pages()->setCurrentIndex(1);
  auto* page = window_->mapping();
  QCOMPARE(page->tabs()->currentIndex(), 0);
  QCOMPARE(page->length_caption()->text() + page->length_label()->text(),
           QString("菜品编码最大长度【5位】"));
  gateway::ViewGrid* dishes = page->grid(0);
  QVERIFY(dishes->rows().rows.size() > 3);
  QCOMPARE(dishes->table()->model()->headerData(0, Qt::Horizontal).toString(), QString("序号"));

  // Sorting by 序号 is numeric; the filter keeps the rows holding the text.
  dishes->table()->sortByColumn(0, Qt::DescendingOrder);
  // Sorting 序号 descending puts the highest number, the row count, first; a text sort would not do
  // so once the count has more digits than other rows.
  QCOMPARE(dishes->table()->model()->index(0, 0).data().toString(),
           QString::number(dishes->rows().rows.size()));
  dishes->table()->sortByColumn(0, Qt::AscendingOrder);
  // The third row's name as filter text leaves only that dish, and the grid's current row follows
  // it.
  const std::string name = dishes->rows().Value(2, "goods_name");
  dishes->filter()->setText(QString::fromStdString(exchange::ToUtf8(name)));
  QCOMPARE(dishes->table()->model()->rowCount(), 1);
  QCOMPARE(dishes->rows().Value(dishes->CurrentRow(), "goods_name"), name);
  const std::string sku = dishes->rows().Value(dishes->CurrentRow(), "sku_id");
  const std::string code_before = dishes->rows().Value(dishes->CurrentRow(), "handzr_code");
  const std::string other_code = dishes->rows().Value(0, "handzr_code");
  QVERIFY(!other_code.empty());

  // The code of another dish is refused, the dialog stays; an empty code clears.
  QString shown;
  bool still_open = false;
  auto catcher = std::make_unique<MessageBoxCatcher>();
  QString cut_notice;
  bool fitting_code_noted = true;
  // Seven characters show the cut notice for the five-character field, three characters hide it;
  // another dish's code, entered with Return, is refused with a box naming it and the dialog stays
  // open; an empty code then clears the dish's code.
  OnNextDialog<MapCodeDialog> edit([&](MapCodeDialog* dialog) {
    shown = dialog->code()->text();
    // A code longer than the handhelds' field is noted as it is typed.
    dialog->code()->setText("1234567");
    if (!dialog->cut_notice()->isHidden()) cut_notice = dialog->cut_notice()->text();
    dialog->code()->setText("123");
    fitting_code_noted = !dialog->cut_notice()->isHidden();
    dialog->code()->setText(QString::fromStdString(other_code));
    QTest::keyClick(dialog->code(), Qt::Key_Return);
    still_open = dialog->isVisible();
    dialog->code()->clear();
    QTest::keyClick(dialog->code(), Qt::Key_Return);
  });
  QTest::mouseClick(page->change_button(), Qt::LeftButton);
  QCOMPARE(shown, QString::fromStdString(exchange::ToUtf8(code_before)));
  QCOMPARE(cut_notice, QString("注意：手持机的菜品编码只有5位，手持机上将显示为12345"));
  QVERIFY(!fitting_code_noted);
  QVERIFY(still_open);
  QCOMPARE(catcher->boxes.size(), size_t{1});
  QVERIFY2(catcher->boxes[0].text.contains(QString::fromStdString(other_code)),
           qPrintable(catcher->boxes[0].text));
  // The first catcher ends here, before `none` is made for the filtered-out step.
  catcher.reset();
  // The grid stays on the dish, now without a code.
  QCOMPARE(dishes->rows().Value(dishes->CurrentRow(), "sku_id"), sku);
  QCOMPARE(dishes->rows().Value(dishes->CurrentRow(), "handzr_code"), std::string());
  QCOMPARE(
      Value(Db(),
            "select handzr_code from tbl_handzr_code where group_type='GD' and group_oldid=" + sku),
      QString());

  // Nothing to change while the filter hides every dish.
  dishes->filter()->setText("no such dish");
  // With the filter hiding every dish, change reports that none can be edited.
  MessageBoxCatcher none;
  QTest::mouseClick(page->change_button(), Qt::LeftButton);
  QCOMPARE(none.boxes.size(), size_t{1});
  QCOMPARE(none.boxes[0].text, QString("当前无菜品可编辑! "));
}

void ConsoleWindowTest::mappingCodesAreClearedAndGenerated() {
  using gateway::ClearCodesDialog;
  using gateway::GenerateCodesDialog;
  // The TB group needs at least three rows for the numbering check.
  QVERIFY(map_codes_[1].size() >= 3);
  window_->pages()->setCurrentIndex(1);
  auto* page = window_->mapping();
  page->tabs()->setCurrentIndex(3);
  // This tab's codes have at most four characters.
  QCOMPARE(page->length_label()->text(), QString("【4位】"));

  // "全部清空" hides the range behind the warning and empties every table code.
  bool warned = false;
  // Basis 2 is clearing everything: the range fields hide and the warning shows; OK then empties
  // every TB code, in the database and in the grid.
  OnNextDialog<ClearCodesDialog> clear([&](ClearCodesDialog* dialog) {
    dialog->ChooseBasis(2);
    warned = dialog->warning()->isVisible() && !dialog->from_code()->isVisible();
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  QTest::mouseClick(page->clear_button(), Qt::LeftButton);
  QVERIFY(warned);
  QCOMPARE(
      Value(Db(), "select count(*) from tbl_handzr_code where group_type='TB' and handzr_code<>''"),
      QString("0"));
  QCOMPARE(page->grid(3)->rows().Value(0, "handzr_code"), std::string());

  // A start number that is no number is refused with the dialog open; then 8 and 1 give
  // 81, 82, ... in the order of the POS codes.
  MessageBoxCatcher catcher;
  bool still_open = false;
  // Source 1 with prefix 8: the start "x" is refused with an error box and the dialog stays; start
  // 1 then numbers the rows in group_oldcode order as 81, 82, 83 and on.
  OnNextDialog<GenerateCodesDialog> generate([&](GenerateCodesDialog* dialog) {
    dialog->ChooseSource(1);
    dialog->prefix()->setText("8");
    dialog->start_number()->setText("x");
    dialog->findChild<QPushButton*>("okButton")->click();
    still_open = dialog->isVisible();
    dialog->start_number()->setText("1");
    dialog->findChild<QPushButton*>("okButton")->click();
  });
  QTest::mouseClick(page->generate_button(), Qt::LeftButton);
  QVERIFY(still_open);
  QCOMPARE(catcher.boxes.size(), size_t{1});
  QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
  auto generated = MapCodes(Db(), "TB");
  for (size_t i = 0; i < generated.size(); ++i)
    QCOMPARE(generated[i].second, "8" + std::to_string(i + 1));
}

// Selecting a set-meal row by its XH (row + 1) reloads the contents grid; the first two set meals
// differ, and selecting the first again brings its contents back.
void ConsoleWindowTest::setMealContentsFollowTheCurrentSetMeal() {
  window_->pages()->setCurrentIndex(1);
  auto* page = window_->mapping();
  page->tabs()->setCurrentIndex(1);
  gateway::ViewGrid* set_meals = page->grid(1);
  QVERIFY(set_meals->rows().rows.size() >= 2);
  auto contents_of = [&](int row) {
    set_meals->SelectRow("XH", std::to_string(row + 1));
    std::set<std::string> names;
    const auto& rows = page->set_meal_contents()->rows();
    for (size_t r = 0; r < rows.rows.size(); ++r) names.insert(rows.Value(r, "sub_goods_name"));
    return names;
  };
  auto first = contents_of(0);
  auto second = contents_of(1);
  QVERIFY(!first.empty() && !second.empty());
  QVERIFY(first != second);
  QCOMPARE(contents_of(0), first);
}

QTEST_MAIN(ConsoleWindowTest)
#include "console_window_test.moc"
