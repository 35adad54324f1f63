// KelmarHand: the gateway between the radio driver and the POS installation.
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "exchange/version.h"
#include "gateway/headless_gateway.h"

namespace {

constexpr const char* kHelp =
    "Usage: KelmarHand [--headless]\n"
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
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when the start-up failed (the reason is in the\n"
    "log and on standard output), 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption headless("headless");
  QCommandLineOption help("help");
  QCommandLineOption version("version");
  parser.addOptions({headless, help, version});
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "KelmarHand: %s\nTry 'KelmarHand --help'.\n",
                 parser.errorText().toLocal8Bit().constData());
    return 2;
  }
  if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("KelmarHand %s\n", exchange::kVersion);
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "KelmarHand: unexpected argument '%s'\nTry 'KelmarHand --help'.\n",
                 parser.positionalArguments().first().toLocal8Bit().constData());
    return 2;
  }
  return gateway::RunHeadless(argc, argv);
}
