// The gateway with its console window: the Qt application, the start-up and the window.
#pragma once

namespace gateway {

// Runs the console until it is closed; returns the process exit code.
int RunConsole(int argc, char** argv);

}  // namespace gateway
