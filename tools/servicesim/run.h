// servicesim run: the stations on pseudo-terminals, a waiter per handheld, the ledger and
// the poll gaps.
#pragma once

#include <string>

namespace servicesim {

struct RunOptions {
  std::string folder;  // the program folder (Orvex.dat, TXT/)
  std::string out;
  int stations = 0;
  int handhelds = 0;  // per station
  double minutes = 0;
  uint64_t seed = 1;
  bool timed = false;
  int damage = 0;
  bool lunch = true;
  int think_min_ms = 2000;
  int think_max_ms = 12000;
  // The POS database, read for what a handheld cannot know (bookings); optional.
  std::string db_host = "127.0.0.1";
  unsigned db_port = 3308;
  std::string db_user = "root";
  std::string db_password = "fjordex";
  std::string db_name = "db_localserver";
};

// Checks the options; the reason when they are impossible, empty when they are usable.
std::string CheckRunOptions(const RunOptions& options);

// Runs the service; 0 when it ran (the files written), 1 when it could not run.
int RunService(const RunOptions& options);

}  // namespace servicesim
