// KelmarHand --init: makes a new site usable in one step. From the database's address,
// user and password file it writes a complete KelmarHand.ini, synchronises the mapping,
// turns on the mapping codes of the groups whose POS codes the handhelds cannot tell apart
// and generates them, registers the base stations and handhelds given, and writes the
// device and data files; each step is reported on standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gateway {

// A base station of --stations: the port COMn (its channel is n too) and its handhelds.
struct InitStation {
  int port = 0;                // 1 to 8
  std::vector<int> handhelds;  // 1 to 240, in the order given
};

// "COM1:1-16,COM2:17-32": stations COM1 to COM8, each once, each with a list of handheld
// numbers and ranges separated by '+' or ',' ("COM1:1-4,7" is COM1 with 1, 2, 3, 4 and 7);
// a handheld belongs to one station only. Nothing, with what is wrong and what is
// expected in `error` (English), for anything else.
std::optional<std::vector<InitStation>> ParseInitStations(const std::string& text,
                                                          std::string* error);

// Runs `KelmarHand --init ...` (argv as main received it): parses and checks the options,
// reads the password, acts as the folder's owner, then does the steps. Returns the exit
// status: 0 done, 1 a step failed (standard error says which), 2 a wrong command line,
// 3 done, but the files written need attention (warnings on standard error).
int RunInit(int argc, char** argv);

}  // namespace gateway
