// KelmarHand: the gateway between the radio driver and the POS installation.
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "exchange/program_folder.h"
#include "exchange/version.h"
#include "gateway/headless_gateway.h"
#include "gateway/one_shot.h"

namespace {

constexpr const char* kHelp =
    "Usage: KelmarHand [--headless]\n"
    "       KelmarHand --register\n"
    "       KelmarHand --simulate N FILE\n"
    "\n"
    "The gateway between the restaurant's ordering handhelds and its POS installation. It\n"
    "executes every waiter's command (log in, tables, orders, returns, urge, serve, print,\n"
    "queries) against the POS database and the POS server, launches the radio driver Orvex\n"
    "and relaunches it within 20 seconds when it is gone.\n"
    "\n"
    "Everything lives in the program folder, the folder of this executable:\n"
    "  KelmarHand.ini          settings, section [Configs] (GBK; readable by its owner only)\n"
    "  Log/ErrorLog<date>.TXT  the daily log of every exchange (GBK)\n"
    "  TXT/                    the files exchanged with the driver: requests T<n>.TXT,\n"
    "                          replies R<n>.TXT, device files 基站.TXT and 点菜机.TXT,\n"
    "                          the restaurant name 酒店名称.TXT\n"
    "  .link/                  the link's sockets (owner only)\n"
    "  Orvex, Orvex.dat, Orvex.txt\n"
    "                          the radio driver, its settings and its error log\n"
    "\n"
    "Options:\n"
    "  --headless   run as a service without a window (the default for now); SIGTERM or\n"
    "               Ctrl-C stops it and the driver of this folder\n"
    "\n"
    "One-shot actions (they read KelmarHand.ini, connect to the database, do one thing, print\n"
    "what they did and end; they may run beside the running service):\n"
    "  --register         register this PC with the POS server\n"
    "  --simulate N FILE  FILE (a request: header line such as \"ZDCX 001\", then its\n"
    "                     fields; GBK or UTF-8) as the request of slot N (1-9) through the\n"
    "                     command processor; prints the reply lines and writes no exchange\n"
    "                     file. The command acts on the POS as a handheld's would.\n"
    "\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 after a clean stop or a done action, 1 when the start-up or the action\n"
    "failed (the reason is in the log and on the terminal), 2 for a wrong command line.\n";

int WrongCommandLine(const QString& error) {
  std::fprintf(stderr, "KelmarHand: %s\nTry 'KelmarHand --help'.\n",
               error.toLocal8Bit().constData());
  return 2;
}

// Runs a one-shot action on a session of the program folder.
template <typename Action>
int RunAction(Action action) {
  std::string error;
  auto session = gateway::OneShotSession::Open(exchange::ExecutableFolder(), &error);
  if (!session) {
    std::fprintf(stderr, "KelmarHand: %s\n", error.c_str());
    return gateway::kActionFailed;
  }
  return action(*session);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption headless("headless");
  QCommandLineOption help("help");
  QCommandLineOption version("version");
  QCommandLineOption register_device("register");
  QCommandLineOption simulate("simulate", "", "N");
  parser.addOptions({headless, help, version, register_device, simulate});
  if (!parser.parse(arguments)) return WrongCommandLine(parser.errorText());
  if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("KelmarHand %s\n", exchange::kVersion);
    return 0;
  }
  const QStringList positional = parser.positionalArguments();
  int actions = 0;
  for (const auto& option : {headless, register_device, simulate}) actions += parser.isSet(option);
  if (actions > 1) return WrongCommandLine("give one of --headless, --register, --simulate");

  if (parser.isSet(simulate)) {
    bool number = false;
    int slot = parser.value(simulate).toInt(&number);
    if (!number || slot < 1 || slot > 9)
      return WrongCommandLine("--simulate needs a slot number 1-9, not '" + parser.value(simulate) +
                              "'");
    if (positional.size() != 1) return WrongCommandLine("--simulate N needs one request FILE");
    const std::string file = positional.first().toLocal8Bit().toStdString();
    return RunAction([&](gateway::OneShotSession& session) {
      return gateway::RunSimulate(session, slot, file);
    });
  }
  if (!positional.isEmpty())
    return WrongCommandLine("unexpected argument '" + positional.first() + "'");
  if (parser.isSet(register_device)) return RunAction(gateway::RunRegister);
  return gateway::RunHeadless(argc, argv);
}
