// Which processes hold which devices open: one look at every process's open files under
// /proc, taken once and asked afterwards. Run as root it sees every process, the ones that
// matter most among them (ModemManager, a terminal program an installer left open); so a
// command that gives up root takes it first and asks it afterwards.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace exchange {

struct DeviceHolder {
  pid_t pid = 0;
  std::string program;     // the process's command name (as the process set it: any bytes)
  std::string executable;  // the file it runs, when this user could read it (else empty)
  // The process also holds the master side of this pseudo-terminal: it is the line's far
  // end (a simulated base station), not a program competing for the line.
  bool far_end = false;
};

class DeviceHolders {
 public:
  // Looks at the open files of every process under `proc` but this one. Only device nodes
  // (files whose link under fd/ names a path in /dev) are examined, and none is opened.
  static DeviceHolders Scan(const std::string& proc = "/proc");

  // The processes that held the character device `device` open when the scan was taken,
  // sorted by process id.
  std::vector<DeviceHolder> Of(dev_t device) const;

  // The number of processes whose open files this user could not see (other users'
  // processes, for anyone but root): they may hold a device that Of() does not name.
  int unseen() const { return unseen_; }

 private:
  struct Process {
    pid_t pid = 0;
    std::string program;
    std::string executable;
    std::vector<dev_t> devices;     // open character devices
    std::vector<long> master_ptys;  // pseudo-terminals whose master side it holds
  };
  std::vector<Process> processes_;
  int unseen_ = 0;
};

// The number of the Unix 98 pseudo-terminal `device` (/dev/pts/<number>), or -1 for a
// device that is none (their majors are 136 to 143).
long PseudoTerminalNumber(dev_t device);

}  // namespace exchange
