// Orvex: the radio driver. Started by the gateway with the gateway's endpoint number.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "driver/admin/driver_instance.h"
#include "driver/admin/driver_link.h"
#include "driver/admin/driver_startup.h"
#include "driver/admin/message_server.h"
#include "driver/admin/one_shot_command.h"
#include "driver/admin/port_command.h"
#include "driver/console/driver_window.h"
#include "exchange/display.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/qt_chinese.h"
#include "exchange/run_as_owner.h"
#include "exchange/site_folders.h"
#include "exchange/stop_signals.h"
#include "exchange/version.h"

namespace {

// Printed as it stands by --help, which then exits with 0; the parser below takes exactly the
// twelve options this text describes, so an option added to one needs its line in the other too.
constexpr const char* kHelp =
    "Usage: Orvex <gateway endpoint> [--folder DIR]\n"
    "       Orvex --download COMn --handhelds LIST [--contents NAMES] [--folder DIR]\n"
    "       Orvex --test COMn --handhelds LIST [--passes N] [--save] [--folder DIR]\n"
    "       Orvex --list-ports [--folder DIR]\n"
    "       Orvex --set-port COMn DEVICE [--folder DIR]\n"
    "       Orvex --unset-port COMn [--folder DIR]\n"
    "\n"
    "The radio driver of the ordering handhelds. It owns the base stations' serial ports,\n"
    "polls the handhelds, hands each request to the gateway KelmarHand as a file and sends\n"
    "the reply back to the handheld screen by screen. The gateway starts it with its own\n"
    "endpoint number (its process id) and relaunches it when it is gone; started without\n"
    "an argument it ends at once, and only one copy runs per site folder.\n"
    "\n"
    "For installers, two one-shot commands work on one station port while no running\n"
    "driver of this site holds it:\n"
    "  --download COMn    send the gateway's data files in TXT/ to the chosen handhelds,\n"
    "                     with live progress; exit 0 only when every one succeeded\n"
    "  --test COMn        the radio test: echo frames to the chosen handhelds and count\n"
    "                     damaged and missing answers; prints the statistics\n"
    "  --handhelds LIST   the handheld numbers, e.g. 1,2,5-8\n"
    "  --contents NAMES   download only these contents, e.g. 菜品,菜品类别 (default: every\n"
    "                     content the gateway writes)\n"
    "  --passes N         test passes over the handhelds (default 1)\n"
    "  --save             write the statistics to 测试数据/测试记录<date>第NN.html\n"
    "\n"
    "The base stations' serial ports are named COM1 to COM8; these commands map each name to\n"
    "its device in Orvex.dat, so nobody edits that file by hand:\n"
    "  --list-ports       every serial device: its stable name under /dev/serial/by-id, the\n"
    "                     adapter's vendor, model and serial number, the station port it is\n"
    "                     mapped to, and the programs that hold it open\n"
    "  --set-port COMn DEVICE\n"
    "                     map the station port to DEVICE, a serial port (or a pseudo-\n"
    "                     terminal); a device with a stable name is stored by that name. Run\n"
    "                     as root it also writes /etc/udev/rules.d/99-kelmar-COMn.rules,\n"
    "                     which keeps ModemManager away from that USB adapter (by its serial\n"
    "                     number), and has udev read its rules again\n"
    "  --unset-port COMn  remove the mapping (COMn is /dev/ttyS<n-1> again) and its rule\n"
    "\n"
    "  --folder DIR       the site folder (for every command and for the driver the\n"
    "                     gateway starts); a folder named so must be a site's (it holds\n"
    "                     Orvex, KelmarHand.ini, Orvex.dat or TXT/)\n"
    "\n"
    "Every command acts as the user that owns the site folder: root takes that user's rights\n"
    "for the folder, so every file there stays that user's. Every file is created readable\n"
    "by its owner only.\n"
    "\n"
    "Everything the driver keeps lives in the site folder: DIR of --folder; else, for the\n"
    "installed package, the folder that the file site-folder beside the programs names\n"
    "(/var/lib/kelmar); else the folder of this executable:\n"
    "  Orvex.dat    settings, bytes stored negated; [COM1] ==/dev/... maps a port name to\n"
    "               its device (default COMn is /dev/ttyS<n-1>)\n"
    "  Orvex.txt    the error log (GBK)\n"
    "  TXT/         the files exchanged with the gateway: base stations 基站.TXT and\n"
    "               handhelds 点菜机.TXT (read again while the driver runs, so stations\n"
    "               changed in the gateway reach it), requests T<n>.TXT, replies R<n>.TXT,\n"
    "               the restaurant name 酒店名称.TXT, the data files <content>表.TXT\n"
    "  .link/       the link's sockets (owner only)\n"
    "\n"
    "The running driver takes text messages for handhelds on TCP 127.0.0.1:6701, one per\n"
    "line (LF or CR LF): a line that begins with a handheld number (\"001 ...\") tells that\n"
    "handheld that messages wait. Orvex.dat keys 网络消息地址 and 网络消息端口 change the\n"
    "address and the port, 网络消息空闲时间 the seconds before an idle client is closed.\n"
    "\n"
    "Options:\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when the driver ended normally or another copy runs, 1 when it could\n"
    "not start (or a one-shot command failed), 2 for a wrong command line.\n";

// What the command line asks for: the driver serving a gateway (its endpoint, or nothing
// when there is none), or a one-shot command.
struct CommandLine {
  // Set only in the driver mode, from the one positional argument once it passed the digits check;
  // empty when no argument was given, and main then ends at once with 0.
  std::optional<int64_t> gateway;
  // kNone is the driver mode; kDownload and kTest use `command`, and the three port kinds use
  // `port_command`. ParseCommandLine sets at most one of them, since any options that would pick
  // two end the program with 2.
  enum class OneShot {
    kNone,
    kDownload,
    kTest,
    kListPorts,
    kSetPort,
    kUnsetPort
  } one_shot = OneShot::kNone;
  // Filled only for --download and --test; main adds the site folder and the executable path after
  // it has acted as the folder owner.
  driver::OneShotCommand command;
  // Starts from what FromEnvironment reads; the parser fills in the port and the device, and main
  // the folders, the driver's file name and the command line.
  driver::PortCommand port_command = driver::PortCommand::FromEnvironment();
  std::string folder;  // --folder as given; empty: the installed site's, or the driver's own
};

// Exits the program with a message for --help, --version and a wrong command line.
CommandLine ParseCommandLine(int argc, char** argv) {
  // Each argument is decoded with the locale's 8-bit encoding, so folder paths and content names
  // given in that encoding reach the parser intact; argv[0] stays first, where QCommandLineParser
  // expects the program name.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  // A single dash followed by a word is read as a long option, so -download COM3 works like
  // --download COM3 instead of failing as a bundle of one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption help("help");
  QCommandLineOption version("version");
  // An option with a value name takes one value; the descriptions stay empty because --help prints
  // kHelp, not the parser's own help text.
  QCommandLineOption download("download", "", "COMn");
  QCommandLineOption test("test", "", "COMn");
  QCommandLineOption handhelds("handhelds", "", "LIST");
  QCommandLineOption contents("contents", "", "NAMES");
  QCommandLineOption passes("passes", "", "N");
  QCommandLineOption save("save");
  QCommandLineOption list_ports("list-ports");
  QCommandLineOption set_port("set-port", "", "COMn");
  QCommandLineOption unset_port("unset-port", "", "COMn");
  QCommandLineOption folder("folder", "", "DIR");
  parser.addOptions({help, version, download, test, handhelds, contents, passes, save, list_ports,
                     set_port, unset_port, folder});
  // Prints to standard error and exits with 2, so it never returns: every check after a call may
  // rely on the checks before it having passed.
  auto fail = [](const QString& error) {
    std::fprintf(stderr, "Orvex: %s\nTry 'Orvex --help'.\n", error.toLocal8Bit().constData());
    std::exit(2);
  };
  // Unknown options and an option without its value end here, with Qt's own error text.
  if (!parser.parse(arguments)) fail(parser.errorText());
  // Help is looked at before version, so a command line with both prints the help.
  if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    std::exit(0);
  }
  if (parser.isSet(version)) {
    std::printf("Orvex %s\n", exchange::kVersion);
    std::exit(0);
  }
  const QStringList positional = parser.positionalArguments();
  CommandLine line;
  // An empty --folder is refused, because an empty folder is what main reads as "not given" when
  // it resolves the site and sets folder_named.
  if (parser.isSet(folder)) {
    if (parser.value(folder).isEmpty()) fail("--folder needs the site folder DIR");
    line.folder = parser.value(folder).toLocal8Bit().toStdString();
  }
  // The port commands are sorted out first and always return from this branch, so none of the
  // download, test or driver checks below apply to them.
  const bool port_action =
      parser.isSet(list_ports) || parser.isSet(set_port) || parser.isSet(unset_port);
  if (port_action) {
    // The three flags add up as integers: any two of them give 2 and fail.
    if (parser.isSet(list_ports) + parser.isSet(set_port) + parser.isSet(unset_port) > 1)
      fail("--list-ports, --set-port and --unset-port exclude each other");
    // names().first() is the option name without dashes, so a stray --save gives "--save does not
    // go with the port commands".
    for (const auto& option : {download, test, handhelds, contents, passes, save})
      if (parser.isSet(option))
        fail("--" + option.names().first() + " does not go with the port commands");
    driver::PortCommand& command = line.port_command;
    if (parser.isSet(list_ports)) {
      if (!positional.isEmpty()) fail("unexpected argument '" + positional.first() + "'");
      line.one_shot = CommandLine::OneShot::kListPorts;
      return line;
    }
    // From here exactly one of --set-port and --unset-port is set, so `set` picks both the option
    // whose value is read and the prefix of the messages.
    const bool set = parser.isSet(set_port);
    const QString option = set ? "--set-port" : "--unset-port";
    const QString port = parser.value(set ? set_port : unset_port);
    auto name = driver::StationPortName(port.toStdString());
    // An empty result from StationPortName fails, with the accepted range of names in the message.
    if (!name) fail(option + ": '" + port + "' is not a station port: expected COM1 to COM8");
    command.port = *name;
    // --set-port takes exactly one positional argument, the device; --unset-port takes none.
    if (set) {
      if (positional.isEmpty())
        fail("--set-port " + port + " needs the DEVICE, e.g. /dev/serial/by-id/...");
      if (positional.size() > 1) fail("unexpected argument '" + positional.at(1) + "'");
      if (positional.first().isEmpty()) fail("--set-port " + port + ": the DEVICE is empty");
      // The device goes back to the local 8-bit encoding, the form a file system path has on disk.
      command.device = positional.first().toLocal8Bit().toStdString();
    } else if (!positional.isEmpty()) {
      fail("unexpected argument '" + positional.first() + "'");
    }
    line.one_shot = set ? CommandLine::OneShot::kSetPort : CommandLine::OneShot::kUnsetPort;
    return line;
  }
  // Neither a port command nor --download or --test: the driver mode, whose only input is an
  // optional endpoint.
  const bool one_shot = parser.isSet(download) || parser.isSet(test);
  if (!one_shot) {
    // These options only shape a one-shot command, so the driver mode refuses them rather than
    // ignoring them.
    for (const auto& option : {handhelds, contents, passes, save})
      if (parser.isSet(option))
        fail("--" + option.names().first() + " belongs to --download or --test");
    if (positional.size() > 1) fail("unexpected argument '" + positional.at(1) + "'");
    if (positional.isEmpty()) return line;
    // The endpoint must be non-empty and made of the ASCII digits 0 to 9 only: "12a" and an empty
    // argument end with 2 here, before ParseEndpoint sees them.
    bool digits = !positional.first().isEmpty();
    for (QChar c : positional.first()) digits = digits && c >= '0' && c <= '9';
    if (!digits) fail("'" + positional.first() + "' is not a gateway endpoint number");
    line.gateway = driver::ParseEndpoint(positional.first().toLocal8Bit().constData());
    return line;
  }

  // Both one-shot commands at once are refused before any of their values is read.
  if (parser.isSet(download) && parser.isSet(test))
    fail("--download and --test exclude each other");
  // One-shot commands take all their input through options, so any positional argument is an
  // error.
  if (!positional.isEmpty()) fail("unexpected argument '" + positional.first() + "'");
  const bool is_download = parser.isSet(download);
  // --passes and --save only shape the test, --contents only the download; the wrong pairing ends
  // with 2.
  if (is_download && (parser.isSet(passes) || parser.isSet(save)))
    fail("--passes and --save belong to --test");
  if (!is_download && parser.isSet(contents)) fail("--contents belongs to --download");
  line.one_shot = is_download ? CommandLine::OneShot::kDownload : CommandLine::OneShot::kTest;
  driver::OneShotCommand& command = line.command;
  // The port is upper-cased, so "com3" is passed on as "COM3".
  command.port = parser.value(is_download ? download : test).toUpper().toStdString();
  if (!parser.isSet(handhelds)) fail("--handhelds is missing");
  std::string error;
  // The list syntax of the help ("1,2,5-8") is handled by ParseHandheldList; when it returns
  // nothing, the text it wrote to `error` becomes the message and the exit is 2.
  auto numbers = driver::ParseHandheldList(parser.value(handhelds).toStdString(), &error);
  if (!numbers) fail(QString::fromStdString(error));
  command.handhelds = *numbers;
  // Names are split at the ASCII comma and at the full-width comma, trimmed, and empty pieces
  // dropped: "菜品, ，菜品类别" gives two names. Without --contents the list stays empty.
  if (parser.isSet(contents))
    for (const QString& name : parser.value(contents).split(QRegularExpression("[,，]")))
      if (!name.trimmed().isEmpty()) command.contents.push_back(name.trimmed().toStdString());
  if (parser.isSet(passes)) {
    bool number = false;
    // toInt reports through `number` whether the text was a whole number; "0", "-1" and "x" all
    // fail, so passes is 1 or more when the option is set, and stays as OneShotCommand sets it
    // otherwise.
    command.passes = parser.value(passes).toInt(&number);
    if (!number || command.passes < 1) fail("--passes needs a whole number of 1 or more");
  }
  command.save = parser.isSet(save);
  return line;
}

}  // namespace

// Settles the command line and the site folder first, runs a port command when one is asked for,
// then acts as the folder owner for the one-shot commands and the driver. The driver mode claims
// the single instance, builds the Qt application, binds its own link endpoint, starts the runtime
// and the message server, and serves the event loop until a link message or a stop signal ends it;
// the teardown after the loop runs in a fixed order.
int main(int argc, char** argv) {
  // What the driver and its commands create (its settings, its error log, the exchange
  // files, the test records) is its owner's alone, whoever runs it.
  ::umask(077);
  // Returns only for a usable command line; --help, --version and every error have already exited
  // inside.
  CommandLine line = ParseCommandLine(argc, argv);
  std::string folder_error;
  // An empty line.folder lets ResolveSiteFolders pick the site itself; a refused folder ends with
  // 1 and its reason.
  const auto folders = exchange::ResolveSiteFolders(line.folder, &folder_error);
  if (!folders) {
    std::fprintf(stderr, "Orvex: %s\n", folder_error.c_str());
    return 1;
  }
  // A reference into `folders`, which lives until main returns, so it stays valid for every object
  // built below.
  const std::string& folder = folders->site;
  using OneShot = CommandLine::OneShot;
  // The port commands return before ActAsFolderOwner is called, so they run with the rights of
  // whoever started the program.
  if (line.one_shot == OneShot::kListPorts || line.one_shot == OneShot::kSetPort ||
      line.one_shot == OneShot::kUnsetPort) {
    driver::PortCommand& command = line.port_command;
    command.site_folder = folder;
    // True only when --folder was given on the command line.
    command.folder_named = !line.folder.empty();
    command.programs_folder = folders->programs;
    // Only the file name of the running executable, without its folder.
    command.driver_name = std::filesystem::path(driver::ExecutablePath()).filename().string();
    command.argc = argc;
    command.argv = argv;
    // The exit status is the port command's own.
    return line.one_shot == OneShot::kListPorts ? driver::RunListPorts(command)
           : line.one_shot == OneShot::kSetPort ? driver::RunSetPort(command)
                                                : driver::RunUnsetPort(command);
  }
  // Without a gateway to serve the driver ends at once, without a word.
  if (line.one_shot == OneShot::kNone && !line.gateway) return 0;
  // The test's records, the log and the link's sockets are the folder owner's, as when
  // the gateway runs the driver.
  std::string not_owner;
  // Failing to take the owner's rights ends with 1 and the reason; both the one-shot commands and
  // the driver pass through here.
  if (!exchange::ActAsFolderOwner(folder, argc, argv, &not_owner)) {
    std::fprintf(stderr, "Orvex: %s\n", not_owner.c_str());
    return 1;
  }
  // A one-shot command runs here, after the owner switch, and its result is the exit status; only
  // the driver mode goes on.
  if (line.one_shot != CommandLine::OneShot::kNone) {
    line.command.site_folder = folder;
    line.command.executable = driver::ExecutablePath();
    return line.one_shot == CommandLine::OneShot::kDownload
               ? driver::RunDownloadCommand(line.command)
               : driver::RunTestCommand(line.command);
  }
  // Reaching this line means the driver mode with a gateway, so *gateway below always has a value.
  std::optional<int64_t> gateway = line.gateway;

  // `claim` lives until main returns, since the socket of its instance is watched and drained
  // below like the driver's own endpoint.
  driver::InstanceClaim claim = driver::ClaimInstance(folder, gateway);
  if (!claim.instance) {
    // An error text is printed when there is one, but the exit status is still 0.
    if (!claim.error.empty()) std::fprintf(stderr, "Orvex: %s\n", claim.error.c_str());
    return 0;  // another copy runs, or there is no gateway to serve
  }

  // With a display the driver runs with its window hidden in the tray; without one it runs
  // headless, and the radio works the same.
  std::string no_display;
  // DisplayAvailable writes why no display can be used into no_display.
  const bool windowed = exchange::DisplayAvailable(&no_display);
  // The reason is shown only when a display variable is set, that is when a window could have been
  // expected; a run with neither variable stays silent.
  if (!windowed && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")))
    std::fprintf(stderr, "Orvex: %s; running without a window\n", no_display.c_str());
  // Held as the base class so the code below needs one reference; the application object exists
  // before any timer, notifier or window is created.
  std::unique_ptr<QCoreApplication> application;
  if (windowed)
    application = std::make_unique<QApplication>(argc, argv);
  else
    application = std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& app = *application;
  // The same name tags the exceptions that drain logs.
  QCoreApplication::setApplicationName("vazezur");

  // The driver's own endpoint is its process id, the same kind of number the gateway passes as its
  // own.
  const int64_t own_endpoint = ::getpid();
  std::string error;
  // Binds the endpoint named by that number in the site folder; when binding fails the driver ends
  // with 1 before the link is built.
  auto endpoint = exchange::LinkEndpoint::Bind(folder, std::to_string(own_endpoint), &error);
  if (!endpoint) {
    std::fprintf(stderr, "Orvex: %s\n", error.c_str());
    return 1;
  }

  // The link holds both endpoint numbers; Announce is called only after Bind succeeded.
  driver::DriverLink link(folder, own_endpoint, *gateway);
  link.Announce();

  // Settings, stations, ports and the station threads; the link forwards to the threads
  // from here on.
  driver::DriverRuntime runtime(folder, driver::ExecutablePath(), link);
  // The window exists only with a display; every use below checks for it first.
  std::unique_ptr<driver::DriverWindow> window;
  if (windowed) {
    // The window hides into the tray, so closing it must not end the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    exchange::InstallQtChinese(app);
    window = std::make_unique<driver::DriverWindow>(runtime, link, folder);
  }
  // Started only after the window was built, which holds the runtime by reference.
  runtime.Start();
  if (window) window->StartHidden();

  // The network message server: a text for a handheld counts towards its waiting messages.
  // A port in use is logged once and the driver runs on without it.
  auto log = [&](const std::string& text) { runtime.error_log().LogError(text); };
  // The options come from the settings file, any problem in reading them logged with its own
  // suffix; each accepted text goes to the reading thread when runtime.thread() gives one, and is
  // dropped when it gives null.
  driver::MessageServer messages(
      driver::ReadMessageServerOptions(runtime.settings_file(),
                                       [&](const std::string& text) { log(text + " U_Main--5"); }),
      [&](const std::string& text) {
        if (driver::TReadThread* thread = runtime.thread()) thread->CountNetworkMessage(text);
      },
      log);
  // The exposure warning is asked for only once the server listens.
  if (messages.Listen()) {
    // Said where the driver's start is read, and kept in its error log.
    const std::string warning = messages.ExposureWarning();
    if (!warning.empty()) {
      log(warning + " U_Main--7");
      // The terminal gets the warning in UTF-8, while the log keeps the GBK text.
      std::fprintf(stderr, "Orvex: %s\n", exchange::ToUtf8(warning).c_str());
    }
  }

  // Stations added, removed or changed in the console reach the running driver: the device
  // files are read again every second, and the station threads apply the changes.
  QTimer device_files;
  // The check runs on the main thread, from the event loop, every 1000 ms.
  QObject::connect(&device_files, &QTimer::timeout, [&] { runtime.CheckDeviceFiles(); });
  device_files.start(1000);

  // The driver ends with exit, not quit: quit asks the windows first, and the login dialog
  // refuses to be closed by anything but its own buttons.
  auto drain = [&](exchange::LinkEndpoint& from) {
    try {
      while (auto message = from.Receive())
        if (link.OnMessage(*message)) QCoreApplication::exit(0);
    } catch (const std::exception& error) {
      runtime.error_log().LogException(error, "vazezur");
    }
  };
  // The own endpoint and the claim's socket both feed drain, so messages reach the link whichever
  // of the two they arrive on.
  QSocketNotifier main_notifier(endpoint->fd(), QSocketNotifier::Read);
  QObject::connect(&main_notifier, &QSocketNotifier::activated, [&] { drain(*endpoint); });
  QSocketNotifier instance_notifier(claim.instance->fd(), QSocketNotifier::Read);
  QObject::connect(&instance_notifier, &QSocketNotifier::activated,
                   [&] { drain(*claim.instance); });

  // Stop signals arrive as readable data on the descriptor that WatchStopSignals returns; the
  // signal is consumed before the loop ends with 0.
  QSocketNotifier signal_notifier(exchange::WatchStopSignals(), QSocketNotifier::Read);
  QObject::connect(&signal_notifier, &QSocketNotifier::activated, [&] {
    exchange::ConsumeStopSignal();
    QCoreApplication::exit(0);
  });

  // exec returns the code passed to QCoreApplication::exit.
  int rc = app.exec();
  // The main window goes away: stop the station threads, ask the gateway to close; the
  // ports are closed with the thread.
  if (window) window->StopPolling();
  // The window goes before the runtime and the link it was built with, so it never outlives them.
  window.reset();
  // Stops the station threads, which close their ports.
  runtime.Stop();
  // The gateway is asked to close only after the station threads have stopped.
  link.RequestGatewayClose();
  return rc;
}
