// KelmarHand: the gateway between the radio driver and the POS installation.
#include <sys/stat.h>

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <string_view>

#include "exchange/display.h"
#include "exchange/run_as_owner.h"
#include "exchange/site_folders.h"
#include "exchange/version.h"
#include "gateway/console/console_app.h"
#include "gateway/headless_gateway.h"
#include "gateway/one_shot.h"
#include "gateway/one_shot_init.h"
#include "gateway/one_shot_maps.h"
#include "gateway/site_check.h"

namespace {

using gateway::Arguments;
using gateway::OneShotSession;

// The first part of --help; PrintHelp follows it with one line per kActions entry and then
// kHelpTail, so each action's text lives in its usage field, not here.
constexpr const char* kHelpHead =
    "Usage: KelmarHand [--headless] [--folder DIR]\n"
    "       KelmarHand <action> [arguments] [--folder DIR]\n"
    "\n"
    "The gateway between the restaurant's ordering handhelds and its POS installation. It\n"
    "executes every waiter's command (log in, tables, orders, returns, urge, serve, print,\n"
    "queries) against the POS database and the POS server, launches the radio driver Orvex\n"
    "and relaunches it within 20 seconds when it is gone.\n"
    "\n"
    "The programs, KelmarHand and the driver Orvex, live in one folder; everything they keep\n"
    "lives in the site folder: DIR of --folder; else, for the installed package, the folder\n"
    "that the file site-folder beside the programs names (/var/lib/kelmar; the file counts\n"
    "only while it and its folder are root's alone); else the folder of this executable.\n"
    "Every file is created readable by its owner only.\n"
    "  KelmarHand.ini          settings, section [Configs] (GBK; readable by its owner only)\n"
    "  Log/ErrorLog<date>.TXT  the daily log of every exchange (GBK); earlier days are\n"
    "                          kept gzipped as ErrorLog<date>.TXT.gz\n"
    "  TXT/                    the files exchanged with the driver: requests T<n>.TXT,\n"
    "                          replies R<n>.TXT, device files 基站.TXT and 点菜机.TXT,\n"
    "                          the restaurant name 酒店名称.TXT\n"
    "  .link/                  the link's sockets (owner only)\n"
    "  RecentReplies.dat       each handheld's last request and the reply it got (GBK;\n"
    "                          owner only): a repeat that reaches a relaunched driver\n"
    "                          is answered from it instead of being carried out again\n"
    "  Orvex.dat, Orvex.txt    the radio driver's settings and error log\n"
    "  测试数据/               the driver's radio test records\n"
    "\n"
    "  (none)       the console window; without a display that answers (DISPLAY,\n"
    "               WAYLAND_DISPLAY, QT_QPA_PLATFORM) it says so and runs as --headless\n"
    "  --folder DIR the site folder (for every action, the service and the console); the\n"
    "               driver is launched from the programs' folder and told DIR\n"
    "  --headless   run as a service without a window; it launches the driver at once\n"
    "               (whatever AutoOpenOrvex says); SIGTERM or Ctrl-C stops it and the\n"
    "               driver of this site\n"
    "  --init [--folder DIR] --server-ip IP --db-user USER --db-password-file FILE\n"
    "         [--hand-type TYPE] [--stations COM1:1-16,COM2:17-32] [--force]\n"
    "               makes a new site usable in one step: writes KelmarHand.ini (the\n"
    "               password from FILE, - for standard input; FILE must be readable by its\n"
    "               owner only), synchronises the mapping, turns on and generates the\n"
    "               mapping codes of the groups whose POS codes the handhelds cannot tell\n"
    "               apart, registers each station COMn (channel n) with its handhelds (1-240,\n"
    "               ranges joined by +) and writes the device and data files. A folder\n"
    "               that has KelmarHand.ini is refused without --force, which writes the\n"
    "               settings again and keeps registered devices and codes\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Every command acts as the user that owns the site folder: root takes that user's\n"
    "rights (and groups) first, anyone else is refused and told to run it as root or as\n"
    "that user.\n"
    "\n"
    "Actions (each reads KelmarHand.ini, connects to the database, does one thing, prints\n"
    "what it did in UTF-8 and ends; they may run beside the running service). GROUP is one\n"
    "of GD (dishes), TC (set meals), GT (categories), TB (tables), BR (return reasons),\n"
    "GR (gift reasons), RE (customer requests).\n"
    "  --check                            checks, one line each, what a service day\n"
    "      needs:"
    " the folder and its modes, the settings, the database (the POS tables and\n"
    "      the gateway's), the POS server (the business day, which changes nothing), the\n"
    "      driver file, the registered stations' ports (present, readable and writable by\n"
    "      this user, held by no program but this folder's driver), the driver's files in TXT/\n"
    "      and the handheld codes (none shared). Changes nothing, creates no table or file;\n"
    "      exit 0 when no line says 错误 (warnings alone do not fail), 1 otherwise\n";

// Exit 2 comes from WrongCommandLine and from SimulateAction's slot check; any other code an
// action's run returns, such as 3, passes through RunAction unchanged.
constexpr const char* kHelpTail =
    "\n"
    "Exit status: 0 after a clean stop or a done action, 1 when the start-up or the action\n"
    "failed (the reason is in the log and on the terminal), 2 for a wrong command line,\n"
    "3 when --write-files or --write-device-files wrote files the handhelds cannot work with\n"
    "as they are (the warnings on the terminal say what to change).\n";

// One row of kActions: the option name without dashes, the inclusive range of positional arguments
// that RunAction accepts, the text printed after --name in --help, and the function run on an open
// session.
struct Action {
  const char* name;
  int min_arguments;
  int max_arguments;
  const char* usage;  // arguments and what the action does, for --help
  std::function<int(OneShotSession&, const Arguments&)> run;
};

// Adapts RunRegister, which takes no arguments, to the run signature; the range 0 to 0 keeps the
// arguments empty.
int RegisterAction(OneShotSession& session, const Arguments&) {
  return gateway::RunRegister(session);
}

// RunAction has already ensured exactly two arguments. The slot must parse as an integer from 1 to
// 9: "3" gives slot 3, while "10" or "x" print the error and return 2 without running the request.
int SimulateAction(OneShotSession& session, const Arguments& arguments) {
  bool number = false;
  int slot = QString::fromStdString(arguments[0]).toInt(&number);
  if (!number || slot < 1 || slot > 9) {
    std::fprintf(stderr, "KelmarHand: --simulate needs a slot number 1-9, not '%s'\n",
                 arguments[0].c_str());
    return 2;
  }
  return gateway::RunSimulate(session, slot, arguments[1]);
}

// Each name becomes a plain --name flag in main, and its arguments arrive as positional arguments,
// so "--list-maps GD" gives the positional list ["GD"]. The table's order is the order of --help,
// and write-files takes up to 100 category names; a 101st is refused.
const Action kActions[] = {
    {"register", 0, 0, "                         register this PC with the POS server",
     RegisterAction},
    {"simulate", 2, 2,
     " N FILE                   FILE (a request: header line such as \"ZDCX 001\", then\n"
     "      its fields; GBK or UTF-8) as the request of slot N (1-9) through the command\n"
     "      processor; prints the reply lines and writes no exchange file (the command acts\n"
     "      on the POS as a handheld's would)",
     SimulateAction},
    {"sync-maps", 0, 0, "                        one mapping synchronisation pass",
     gateway::RunSyncMaps},
    {"list-maps", 1, 1, " GROUP                  the group's mapping view", gateway::RunListMaps},
    {"set-map-code", 3, 3,
     " GROUP ROW CODE      gives the item of row ROW (序号 of --list-maps) the\n"
     "      mapping code CODE; \"\" clears it",
     gateway::RunSetMapCode},
    {"generate-map-codes", 2, 4,
     " GROUP pos|sku [AFTER [BEFORE]] | GROUP number [PREFIX [START]]\n"
     "      codes for the group's items without one: the POS or SKU code cut after AFTER and\n"
     "      before BEFORE, or PREFIX and a running number from START",
     gateway::RunGenerateMapCodes},
    {"clear-map-codes", 2, 4,
     " GROUP all | GROUP codes FROM TO | GROUP pos-codes FROM TO\n"
     "      empties the group's mapping codes: all, or those (or those of the items whose\n"
     "      POS code) lie between FROM and TO",
     gateway::RunClearMapCodes},
    {"list-devices", 0, 0, "                     the base stations and handhelds",
     gateway::RunListDevices},
    {"add-station", 3, 3, " CODE CHANNEL PORT     a base station", gateway::RunAddStation},
    {"add-handheld", 3, 3, " CODE CHANNEL FACTORY-NO\n      a handheld", gateway::RunAddHandheld},
    {"change-station", 4, 4, " ID CODE CHANNEL PORT\n      changes base station ID",
     gateway::RunChangeStation},
    {"change-handheld", 4, 4, " ID CODE CHANNEL FACTORY-NO\n      changes handheld ID",
     gateway::RunChangeHandheld},
    {"delete-device", 1, 1, " ID                 deletes the base station or handheld ID",
     gateway::RunDeleteDevice},
    {"write-files", 0, 100,
     " [CATEGORY...]        the device files and the eight handheld data files\n"
     "      (TXT/<content>表.TXT) for the driver's download; prints each file and its\n"
     "      record count. Naming categories limits the dishes to them",
     gateway::RunWriteFiles},
    {"write-device-files", 0, 0, "               writes TXT/基站.TXT and TXT/点菜机.TXT",
     gateway::RunWriteDeviceFiles},
};

// Each usage string begins with the padding that lines its text up after "  --name", and a
// continuation line carries its own indent.
void PrintHelp() {
  std::fputs(kHelpHead, stdout);
  for (const Action& action : kActions) std::printf("  --%s%s\n", action.name, action.usage);
  std::fputs(kHelpTail, stdout);
}

// Prints in the local 8-bit encoding and returns 2, the wrong-command-line status, so callers can
// return its result directly.
int WrongCommandLine(const QString& error) {
  std::fprintf(stderr, "KelmarHand: %s\nTry 'KelmarHand --help'.\n",
               error.toLocal8Bit().constData());
  return 2;
}

// Checks the count before opening anything, then opens a session on the site folder and runs the
// action with the arguments as std::string; a session that cannot open prints its error and fails
// the action.
int RunAction(const Action& action, const QStringList& positional,
              const exchange::SiteFolders& folders) {
  const int count = static_cast<int>(positional.size());
  // For simulate (2 to 2) with one argument the message reads "--simulate takes 2 argument(s), not
  // 1"; for generate-map-codes (2 to 4) it reads "2 to 4".
  if (count < action.min_arguments || count > action.max_arguments)
    return WrongCommandLine(
        QString("--%1 takes %2 argument(s), not %3")
            .arg(action.name)
            .arg(action.min_arguments == action.max_arguments
                     ? QString::number(action.min_arguments)
                     : QString("%1 to %2").arg(action.min_arguments).arg(action.max_arguments))
            .arg(count));
  Arguments arguments;
  for (const QString& argument : positional) arguments.push_back(argument.toStdString());
  std::string error;
  auto session = OneShotSession::Open(folders.site, &error);
  if (!session) {
    std::fprintf(stderr, "KelmarHand: %s\n", error.c_str());
    return gateway::kActionFailed;
  }
  return action.run(*session, arguments);
}

}  // namespace

// The order matters: --init is taken before Qt parsing, help and version need no site, and the
// folder is resolved and the process acts as its owner before any mode is chosen.
int main(int argc, char** argv) {
  // Whoever runs a command, what it creates (the log with its POS bodies and staff names,
  // the settings, the exchange files) is its owner's alone, as the service's files are.
  ::umask(077);
  // --init or -init anywhere on the line hands the untouched argc and argv to RunInit, so the
  // parser below never sees that line.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--init" || std::string_view(argv[i]) == "-init")
      return gateway::RunInit(argc, argv);
  QStringList arguments;
  // argv[0] is kept because QCommandLineParser::parse treats the first entry as the program name.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QCommandLineParser parser;
  // Makes -headless mean --headless, matching the -init spelling accepted above.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption headless("headless");
  QCommandLineOption help("help");
  QCommandLineOption version("version");
  QCommandLineOption check("check");
  QCommandLineOption folder("folder", "", "DIR");
  parser.addOptions({headless, help, version, check, folder});
  for (const Action& action : kActions) parser.addOption(QCommandLineOption(action.name));
  // Unknown options and a --folder without a value end here with exit 2.
  if (!parser.parse(arguments)) return WrongCommandLine(parser.errorText());
  // Help and version answer before the site folder is resolved, so they work on a machine with no
  // site.
  if (parser.isSet(help)) {
    PrintHelp();
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("KelmarHand %s\n", exchange::kVersion);
    return 0;
  }
  // parser.value is empty both when --folder is absent and when it is given "", so only the absent
  // case reaches ResolveSiteFolders with an empty string.
  if (parser.isSet(folder) && parser.value(folder).isEmpty())
    return WrongCommandLine("--folder needs the site folder DIR");
  std::string error;
  // An empty string lets ResolveSiteFolders choose the site as --help describes; a failure here
  // ends before any rights change or action.
  const auto folders = exchange::ResolveSiteFolders(parser.value(folder).toStdString(), &error);
  if (!folders) {
    std::fprintf(stderr, "KelmarHand: %s\n", error.c_str());
    return gateway::kActionFailed;
  }
  // --check looks at which programs hold the stations' ports while it has the rights it was
  // started with: as root it sees every program (ModemManager runs as root), and after
  // the next step it no longer would.
  const exchange::DeviceHolders holders =
      parser.isSet(check) ? exchange::DeviceHolders::Scan() : exchange::DeviceHolders();
  // Everything below writes into the site folder, which must stay its owner's.
  if (!exchange::ActAsFolderOwner(folders->site, argc, argv, &error)) {
    std::fprintf(stderr, "KelmarHand: %s\n", error.c_str());
    return gateway::kActionFailed;
  }
  // Counts every mode given, --headless and --check as well as the table's actions, so "--headless
  // --sync-maps" gives 2 and is refused.
  const Action* chosen = nullptr;
  int chosen_count = (parser.isSet(headless) ? 1 : 0) + (parser.isSet(check) ? 1 : 0);
  for (const Action& action : kActions)
    if (parser.isSet(action.name)) {
      chosen = &action;
      ++chosen_count;
    }
  if (chosen_count > 1) return WrongCommandLine("give one action at a time");
  // Without any mode, chosen_count is 0 and the flow falls through to the service or the console.
  const QStringList positional = parser.positionalArguments();
  // The action's own range checks its positional arguments; past this point any positional
  // argument is an error.
  if (chosen) return RunAction(*chosen, positional, *folders);
  if (parser.isSet(check)) {
    // Not an action of the table: it opens no session, which would create the gateway's
    // tables when missing.
    if (!positional.isEmpty()) return WrongCommandLine("--check takes no argument");
    // holders was scanned before ActAsFolderOwner, with the rights the command started with, and
    // is handed over rather than scanned again.
    return gateway::RunCheck(*folders, holders);
  }
  // For example, "KelmarHand GD" with no action ends here with exit 2.
  if (!positional.isEmpty())
    return WrongCommandLine("unexpected argument '" + positional.first() + "'");
  // --headless never looks for a display.
  if (parser.isSet(headless)) return gateway::RunHeadless(*folders, argc, argv);
  std::string no_display;
  // Without a display that answers, the console cannot open, so the reason goes to stderr and the
  // service runs in its place.
  if (!exchange::DisplayAvailable(&no_display)) {
    std::fprintf(stderr, "KelmarHand: %s; running as --headless\n", no_display.c_str());
    return gateway::RunHeadless(*folders, argc, argv);
  }
  // Reached only with no action, no --check, no --headless and an answering display.
  return gateway::RunConsole(*folders, argc, argv);
}
