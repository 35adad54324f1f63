// The gateway as a service without a window: start-up, the link endpoint, the watchdog
// timer and the stop sequence on a Qt event loop. SIGTERM and SIGINT act like the close
// button clicked twice; WM_CLOSE from the driver closes the gateway.
#pragma once

namespace gateway {

// Runs until the gateway is closed; returns the process exit code.
int RunHeadless(int argc, char** argv);

}  // namespace gateway
