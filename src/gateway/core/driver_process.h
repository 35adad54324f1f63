// The radio driver as a process seen from the gateway: launching it with the gateway's
// endpoint number, finding it, and ending it. Only processes of this user that run the
// driver file of this program folder count, so systems in other folders and other users'
// processes are never touched.
//
// A driver started before a new driver file was installed in the folder (`install`, or a
// package manager renaming the new file over the old) runs on from the old file, and its
// /proc/<pid>/exe reads "<folder>/<driver file> (deleted)". That name alone would also fit
// any program once started from that path, so such a process counts as this site's driver
// only when it also holds the site's driver instance endpoint (.link/vazezur): the socket
// that only the one running driver of the site has bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway/core/config.h"

namespace gateway {

// The driver of one site: its file and the site folder it serves. Where the site is not
// simply the folder of the programs, the driver is told its site: it is launched as
// `<executable> <endpoint> --folder <site folder>`, and only a process started so serves
// this site.
struct DriverSite {
  std::string executable;    // <programs' folder>/<OrvexFileName>, absolute
  std::string site_folder;   // with a trailing '/'
  bool hand_folder = false;  // true: the driver is given --folder <site_folder>

  // The driver beside the programs of a site that runs from one folder.
  static DriverSite InFolder(const std::string& folder, const std::string& driver_file_name);
};

// The driver of the site as `identity` places it: `driver_file_name` (OrvexFileName) in the
// programs' folder, serving the site folder.
DriverSite DriverOf(const Identity& identity, const std::string& driver_file_name);

// How a process stands to the driver of `site`.
enum class DriverRun {
  kNone,      // another program, user, folder or site, or no process at all
  kCurrent,   // runs the driver file as it is now, for this site
  kReplaced,  // runs the driver file that a newer one replaced, and holds the site's instance
};

DriverRun ClassifyDriver(int64_t pid, const DriverSite& site);

// The drivers of `site` (this process left out).
struct DriverProcesses {
  std::vector<pid_t> current;
  std::vector<pid_t> replaced;
};
DriverProcesses FindDriverProcesses(const DriverSite& site);

// True when process `pid` is of this user and runs the current driver file for this site:
// the check a driver's handshake must pass before the gateway binds to it.
bool IsDriverProcess(int64_t pid, const DriverSite& site);

// What tells this run of process `pid` from any other process that had or will have its
// number: the number, the process's start time since boot and the boot's id. "" when the
// process is gone. A driver killed and relaunched is a new run, whatever number it gets.
std::string ProcessRunId(int64_t pid);

// Why `executable` cannot be launched (GBK, naming the path), or "" when it is a regular
// file. A symbolic link is refused: the program it points to would run from elsewhere and
// never count as this folder's driver, so every watchdog tick would start another one.
std::string CheckDriverFile(const std::string& executable);

// Starts the driver of `site` with the endpoint number as its first argument (and the site
// folder when it must be told), in a session of its own so that it outlives a gateway that
// ends. Returns the process id, or -1 with the reason (GBK) in `error`.
pid_t LaunchDriver(const DriverSite& site, int64_t endpoint, std::string* error);

// Asks the processes to end (SIGTERM), each only when it is still a driver of `site`
// (current or replaced). With a `limit`, waits until they are gone and kills those still
// there after it (SIGKILL), waiting a moment more for them.
void EndDrivers(const std::vector<pid_t>& pids, const DriverSite& site,
                std::chrono::milliseconds limit);

// Collects the exit status of ended child processes so they do not linger as zombies.
void ReapChildren();

}  // namespace gateway
