// servicesim: a restaurant's waiters at work on simulated stations and handhelds, and the
// reconciliation of what they read against the POS's own tables.
//
//   servicesim run --folder DIR --stations S --handhelds H --minutes N --seed N --out DIR
//                  [--timed] [--damage PERCENT] [--profile lunch|steady] [--think-ms MIN:MAX]
//   servicesim reconcile --ledger FILE [--db-host H --db-port P --db-user U
//                  --db-password W --db-name D] --out DIR
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "reconcile.h"
#include "run.h"

namespace {

// Written to stderr. main, Run and Reconcile all call it when a command or argument is not
// recognised.
void Usage() {
  std::fprintf(
      stderr,
      "usage: servicesim run --folder DIR --stations S --handhelds H --minutes N --seed N\n"
      "                      --out DIR [--timed] [--damage PERCENT] [--profile lunch|steady]\n"
      "                      [--think-ms MIN:MAX] [--db-host HOST] [--db-port PORT]\n"
      "       servicesim reconcile --ledger FILE [--db-host HOST] [--db-port PORT]\n"
      "                      [--db-user USER] [--db-password PASSWORD] [--db-name NAME]\n"
      "                      --out DIR\n"
      "  run        S stations (1-8) of H handhelds each (S x H at most 240) on\n"
      "             pseudo-terminals, mapped in DIR/Orvex.dat; the waiters key for N\n"
      "             minutes; ledger.jsonl and pollgaps.json are written into --out;\n"
      "             the POS database (127.0.0.1:3308) is read for the open bookings\n"
      "  reconcile  the ledger against the POS tables; reconcile.json and reconcile.txt\n"
      "             into --out; exit 0 when it holds, 1 on a violation, 2 when it cannot run\n");
}

// True only when the whole text is a base-10 integer. "12" gives 12 and true; "12x" and "" give
// false; "-3" is accepted. *value is written even when the result is false.
bool Whole(const std::string& text, long long* value) {
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end != nullptr && *end == '\0';
}

// Prints the message with the program's prefix and passes the exit status through, so callers can
// write return Fail(...).
int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "servicesim: %s\n", message.c_str());
  return status;
}

// Parses the options after "run" into RunOptions; any parse error returns 1 before the service
// starts.
int Run(int argc, char** argv) {
  servicesim::RunOptions options;
  // Starts at 2 because argv[1] is the command word.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing i. At the end of argv it returns "", which Whole
    // rejects, so a trailing "--seed" fails instead of reading past argv.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    long long number = 0;
    auto whole = [&](const char* name) {
      if (Whole(value(), &number)) return true;
      std::fprintf(stderr, "servicesim: %s needs a whole number\n", name);
      return false;
    };
    if (arg == "--folder") {
      options.folder = value();
    } else if (arg == "--out") {
      options.out = value();
    } else if (arg == "--stations") {
      if (!whole("--stations")) return 1;
      // Capped at 1000 before the cast so that a huge number cannot wrap in int. The real range
      // check is left to CheckRunOptions.
      options.stations = static_cast<int>(std::min(number, 1000LL));
    } else if (arg == "--handhelds") {
      if (!whole("--handhelds")) return 1;
      options.handhelds = static_cast<int>(std::min(number, 1000LL));
    } else if (arg == "--minutes") {
      // atof allows fractional minutes; text that does not parse gives 0, which is left for
      // CheckRunOptions to judge.
      options.minutes = std::atof(value().c_str());
    } else if (arg == "--seed") {
      if (!whole("--seed")) return 1;
      options.seed = static_cast<uint64_t>(number);
    } else if (arg == "--db-host") {
      options.db_host = value();
    } else if (arg == "--db-port") {
      if (!whole("--db-port")) return 1;
      options.db_port = static_cast<unsigned>(number);
    } else if (arg == "--timed") {
      options.timed = true;
    } else if (arg == "--damage") {
      if (!whole("--damage")) return 1;
      // Clamped to −1 … 1000 before the cast, so any whole number passes here.
      options.damage = static_cast<int>(std::max(-1LL, std::min(number, 1000LL)));
    } else if (arg == "--profile") {
      const std::string profile = value();
      if (profile != "lunch" && profile != "steady") return Fail("--profile is lunch or steady", 1);
      options.lunch = profile == "lunch";
    } else if (arg == "--think-ms") {
      const std::string range = value();
      int low = -1, high = -1;
      // Needs both numbers separated by a colon ("200:900"). Their order and sign are not checked
      // here.
      if (std::sscanf(range.c_str(), "%d:%d", &low, &high) != 2)
        return Fail("--think-ms needs MIN:MAX in milliseconds", 1);
      options.think_min_ms = low;
      options.think_max_ms = high;
    } else {
      // An unknown option (including "--help" after "run") prints the usage and exits 1.
      Usage();
      return 1;
    }
  }
  // Option combinations are validated only after all arguments are read, so the order of the flags
  // does not matter.
  if (std::string reason = servicesim::CheckRunOptions(options); !reason.empty())
    return Fail(reason, 1);
  return servicesim::RunService(options);
}

// Exit 2 means the reconciliation could not run; only a completed reconciliation returns 0 (holds)
// or 1 (violation).
int Reconcile(int argc, char** argv) {
  std::string ledger_path, out;
  possim::DbSettings settings;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    // No flag value is validated here: an unparsable --db-port becomes 0 through atoi, and unset
    // settings keep DbSettings' defaults.
    if (arg == "--ledger")
      ledger_path = value();
    else if (arg == "--out")
      out = value();
    else if (arg == "--db-host")
      settings.host = value();
    else if (arg == "--db-port")
      settings.port = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (arg == "--db-user")
      settings.user = value();
    else if (arg == "--db-password")
      settings.password = value();
    else if (arg == "--db-name")
      settings.database = value();
    else {
      Usage();
      return 2;
    }
  }
  // The ledger and the output folder are the only required options.
  if (ledger_path.empty() || out.empty()) {
    Usage();
    return 2;
  }
  std::vector<nlohmann::json> ledger;
  std::string error;
  // ReadLedger fills error on failure, and that message is printed as it stands.
  if (!servicesim::ReadLedger(ledger_path, &ledger, &error)) return Fail(error, 2);
  servicesim::Reconciliation result;
  // Connecting and all POS queries (the Checker loads in its constructor) fall inside this try, so
  // a database error at any stage exits 2.
  try {
    possim::Db db(settings);
    db.Connect();
    result = servicesim::Reconcile(ledger, db);
  } catch (const possim::DbError& e) {
    return Fail(std::string("cannot read the POS database: ") + e.what(), 2);
  }
  ::mkdir(out.c_str(), 0755);
  // mkdir's result is ignored: an existing folder is fine, and a folder that cannot be made shows
  // up as a failed stream below.
  std::ofstream json_file(out + "/reconcile.json");
  json_file << result.ToJson().dump(1, ' ', false, nlohmann::json::error_handler_t::replace)
            << "\n";
  std::ofstream text_file(out + "/reconcile.txt");
  const std::string text = result.Text();
  text_file << text;
  // Both files are written before either stream is checked. The report reaches stdout only when
  // both were written.
  if (!json_file || !text_file) return Fail("cannot write the results into " + out, 2);
  std::fputs(text.c_str(), stdout);
  return result.holds ? 0 : 1;
}

}  // namespace

// The first argument picks the subcommand; everything after it is parsed by that subcommand.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "run") return Run(argc, argv);
  if (command == "reconcile") return Reconcile(argc, argv);
  Usage();
  // "--help" prints the usage and succeeds; a missing or unknown command prints it and fails.
  return command == "--help" ? 0 : 1;
}
