// possim's command line.
#pragma once

#include <string>

#include "server.h"

namespace possim {

// Fills `options` from the arguments; false with `error` set for a bad argument. Sets
// `help` for --help.
bool ParseOptions(int argc, char** argv, ServerOptions& options, bool& help, std::string& error);
std::string HelpText();

}  // namespace possim
