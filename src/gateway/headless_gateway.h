// The gateway as a service without a window: start-up, the link endpoint, the watchdog
// timer and the stop sequence on a Qt event loop. SIGTERM and SIGINT act like the close
// button clicked twice; WM_CLOSE from the driver closes the gateway.
#pragma once

#include "exchange/site_folders.h"

namespace gateway {

// Runs the gateway of `folders` until it is closed; returns the process exit code. The
// driver is launched at once, whatever AutoOpenOrvex says: a service has no launch button.
int RunHeadless(const exchange::SiteFolders& folders, int argc, char** argv);

}  // namespace gateway
