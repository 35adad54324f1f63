// Command-line options of possim.
#include "options.h"

namespace possim {
namespace {

// Only digit strings of at most five characters pass, then the value must be at most 65535; the
// length cap keeps stoi in range, e.g. "99999" parses but fails the range, while "123456" is
// refused before parsing.
bool ParsePort(const std::string& text, int& port) {
  if (!IsDigits(text) || text.size() > 5) return false;
  port = std::stoi(text);
  return port <= 65535;
}

}  // namespace

std::string HelpText() {
  return R"(possim - the POS server substitute: the POS HTTP/JSON operations under /vantry/ on the
POS tables of the demo database.

Usage: possim [options]

  --bind ADDRESS         address to listen on (127.0.0.1)
  --port N               port to listen on (8091)
  --db-host HOST         database server (127.0.0.1)
  --db-port N            database port (3308)
  --db-user USER         database user (root)
  --db-password TEXT     database password (the private test server's)
  --db-name NAME         database (db_localserver)
  --token-hours N        lifetime of access tokens issued by login (12)
  --fault MODE[:COUNT]   start with a fault switched on: slow, trickle, http500, notjson,
                         nosuccess, deep, redirect, drop or none; COUNT requests, or all
                         when absent
  --slow-ms N            delay of the slow fault (6000)
  --redirect-to URL      Location of the redirect fault
  --latency MEDIAN:P99   answer time of every /vantry/ call in milliseconds, drawn from a
                         log-normal distribution with that median and 99th percentile
                         (0:0, the default: none; 500:500: always 500)
  --seed N               seed of the latency draws (1)
  --threads N            calls served at the same time (32)
  --help                 this text

Test paths (not under /vantry/):
  POST   /possim/fault           {"mode":"slow","count":1,"path":"order/cjcdCreate","delayMs":6000}
                                 trickle: "intervalMs" per answer byte (3000); deep: "depth"
                                 of the arrays in data (2000000); redirect: "location"
                                 count 0 or absent: until switched again; path absent: every path
  GET    /possim/fault           the fault in force
  POST   /possim/latency         {"medianMs":200,"p99Ms":3000} and optionally "seed"
  GET    /possim/latency         the latency in force
  GET    /possim/calls           calls in flight and held back by the latency, and the most
                                 there were ({"inFlight","maxInFlight","held","maxHeld"})
  DELETE /possim/calls           the most there were starts again
  GET    /possim/requests        received /vantry/ requests, oldest first (?path=login to filter)
  GET    /possim/requests/last   the raw body of the newest request (?path=...), 404 when none
  DELETE /possim/requests        forget the received requests

One line per request is printed on standard output: time, method, path, outcome, message.
)";
}

// Options that are not given keep the values already in `options`. Every option except --help
// takes exactly one following value. --help or -h returns true at once, so any later arguments,
// bad ones included, are ignored.
bool ParseOptions(int argc, char** argv, ServerOptions& options, bool& help, std::string& error) {
  help = false;
  // -1 marks --slow-ms as absent so the fault's own delay stays; an explicit 0 is applied.
  int slow_ms = -1;
  // Collected in the loop and applied after it, so --redirect-to may come before or after --fault.
  std::string redirect_to;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      help = true;
      return true;
    }
    // A last argument with no value after it is refused here before its name is looked at, hence
    // the combined message.
    if (i + 1 >= argc) {
      error = "unknown option or missing value: " + name;
      return false;
    }
    std::string value = argv[++i];
    bool ok = true;
    if (name == "--bind") {
      options.bind = value;
    } else if (name == "--port") {
      ok = ParsePort(value, options.port);
    } else if (name == "--db-host") {
      options.db.host = value;
    } else if (name == "--db-port") {
      // The database port goes through a local int because ParsePort writes an int, then is stored
      // as unsigned.
      int port = 0;
      ok = ParsePort(value, port);
      options.db.port = static_cast<unsigned>(port);
    } else if (name == "--db-user") {
      options.db.user = value;
    } else if (name == "--db-password") {
      options.db.password = value;
    } else if (name == "--db-name") {
      options.db.database = value;
    } else if (name == "--token-hours") {
      // Fewer than six digits keeps stoi within int range; zero is refused, so the lifetime is 1
      // to 99999 hours.
      ok = IsDigits(value) && value.size() < 6 && std::stoi(value) > 0;
      if (ok) options.token_hours = std::stoi(value);
    } else if (name == "--fault") {
      auto fault = FaultFromOption(value);
      ok = fault.has_value();
      if (ok) options.fault = *fault;
    } else if (name == "--redirect-to") {
      redirect_to = value;
    } else if (name == "--latency") {
      auto latency = LatencyFromOption(value);
      ok = latency.has_value();
      if (ok) options.latency = *latency;
    } else if (name == "--seed") {
      // At most 18 digits always fits an unsigned long long, so stoull cannot overflow.
      ok = IsDigits(value) && value.size() < 19;
      if (ok) options.seed = std::stoull(value);
    } else if (name == "--threads") {
      // Fewer than four digits keeps stoi in range before the 1 to 512 bounds are checked.
      ok = IsDigits(value) && value.size() < 4 && std::stoi(value) >= 1 && std::stoi(value) <= 512;
      if (ok) options.threads = std::stoi(value);
    } else if (name == "--slow-ms") {
      // Up to six digits, so the delay is at most 999999 ms.
      ok = IsDigits(value) && value.size() < 7;
      if (ok) slow_ms = std::stoi(value);
    } else {
      error = "unknown option: " + name;
      return false;
    }
    if (!ok) {
      error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  // Applied after the loop, so the delay lands in whichever fault --fault set, whatever the option
  // order.
  if (slow_ms >= 0) options.fault.delay_ms = slow_ms;
  // The location is always overwritten, with an empty text when --redirect-to is absent.
  options.fault.location = redirect_to;
  // Checked after all options are read, so a redirect fault without a location is refused whatever
  // the order of the two options.
  if (options.fault.mode == FaultMode::kRedirect && redirect_to.empty()) {
    error = "--fault redirect needs --redirect-to URL";
    return false;
  }
  return true;
}

}  // namespace possim
