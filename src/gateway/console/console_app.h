// The gateway with its console window: the Qt application, the start-up and the window.
#pragma once

#include "exchange/site_folders.h"

namespace gateway {

// Runs the console of `folders` until it is closed; returns the process exit code.
int RunConsole(const exchange::SiteFolders& folders, int argc, char** argv);

}  // namespace gateway
