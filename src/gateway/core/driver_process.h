// The radio driver as a process seen from the gateway: launching it with the gateway's
// endpoint number, finding it, and terminating it at exit. Only processes of this user
// whose executable is the driver file of this program folder count, so systems in other
// folders and other users' processes are never touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

// Processes of the current user running `executable` (an absolute path; compared with the
// resolved target of /proc/<pid>/exe).
std::vector<pid_t> FindDriverProcesses(const std::string& executable);

// True when process `pid` is of this user and runs `executable`: the check a driver's
// handshake must pass before the gateway binds to it.
bool IsDriverProcess(int64_t pid, const std::string& executable);

bool IsDriverRunning(const std::string& executable);

// Starts `executable` with the endpoint number as its only argument, in a session of its
// own so that it outlives a gateway that ends. Returns the process id, or -1.
pid_t LaunchDriver(const std::string& executable, int64_t endpoint);

// Asks every driver process of `executable` to end (SIGTERM) without waiting for it.
// Returns how many were signalled.
int TerminateDrivers(const std::string& executable);

// Collects the exit status of ended child processes so they do not linger as zombies.
void ReapChildren();

}  // namespace gateway
