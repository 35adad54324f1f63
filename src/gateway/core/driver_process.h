// The radio driver as a process seen from the gateway: launching it with the gateway's
// endpoint number, finding it, and ending it. Only processes of this user that run the
// driver file of this program folder count, so systems in other folders and other users'
// processes are never touched.
//
// A driver started before a new driver file was installed in the folder (`install`, or a
// package manager renaming the new file over the old) runs on from the old file, and its
// /proc/<pid>/exe reads "<folder>/<driver file> (deleted)". That name alone would also fit
// any program once started from that path, so such a process counts as this folder's
// driver only when it also holds the folder's driver instance endpoint
// (.link/vazezur): the socket that only the one running driver of the folder has bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

// How a process stands to the driver file `executable` (an absolute path in the folder).
enum class DriverRun {
  kNone,      // another program, user or folder, or no process at all
  kCurrent,   // runs the driver file as it is now
  kReplaced,  // runs the driver file that a newer one replaced, and holds the instance
};

DriverRun ClassifyDriver(int64_t pid, const std::string& executable);

// The drivers of the folder of `executable` (this process left out).
struct DriverProcesses {
  std::vector<pid_t> current;
  std::vector<pid_t> replaced;
};
DriverProcesses FindDriverProcesses(const std::string& executable);

// True when process `pid` is of this user and runs the current driver file: the check a
// driver's handshake must pass before the gateway binds to it.
bool IsDriverProcess(int64_t pid, const std::string& executable);

// What tells this run of process `pid` from any other process that had or will have its
// number: the number, the process's start time since boot and the boot's id. "" when the
// process is gone. A driver killed and relaunched is a new run, whatever number it gets.
std::string ProcessRunId(int64_t pid);

// Why `executable` cannot be launched (GBK, naming the path), or "" when it is a regular
// file. A symbolic link is refused: the program it points to would run from elsewhere and
// never count as this folder's driver, so every watchdog tick would start another one.
std::string CheckDriverFile(const std::string& executable);

// Starts `executable` with the endpoint number as its only argument, in a session of its
// own so that it outlives a gateway that ends. Returns the process id, or -1 with the
// reason (GBK) in `error`.
pid_t LaunchDriver(const std::string& executable, int64_t endpoint, std::string* error);

// Asks the processes to end (SIGTERM), each only when it is still a driver of `executable`
// (current or replaced). With a `limit`, waits until they are gone and kills those still
// there after it (SIGKILL), waiting a moment more for them.
void EndDrivers(const std::vector<pid_t>& pids, const std::string& executable,
                std::chrono::milliseconds limit);

// Collects the exit status of ended child processes so they do not linger as zombies.
void ReapChildren();

}  // namespace gateway
