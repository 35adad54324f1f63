// The gateway's control of the radio driver process: the communication state behind the
// console's two buttons ("打开通讯" and "关闭通讯"/"退   出"), the launch, the 20-second
// watchdog that relaunches a missing driver, and the stop sequence.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gateway/core/driver_process.h"

namespace gateway {

class Logger;

enum class CommState { kClosed, kOpen, kExiting };

// How the driver is started, found and ended; the defaults spawn, scan /proc and signal.
struct DriverProcessHooks {
  // Starts the driver with the gateway's endpoint number; the process id, or -1 with the
  // reason (GBK) in the third argument.
  std::function<int64_t(const DriverSite& site, int64_t endpoint, std::string* error)> launch;
  // The drivers of this site that run now.
  std::function<DriverProcesses(const DriverSite& site)> find;
  // Asks drivers to end; with a limit, waits for them (and kills them after it).
  std::function<void(const std::vector<pid_t>& pids, const DriverSite& site,
                     std::chrono::milliseconds limit)>
      end;
};

class DriverControl {
 public:
  static constexpr int kWatchdogIntervalMs = 20000;
  // How long a driver that is being replaced or stopped gets to close its ports.
  static constexpr std::chrono::milliseconds kEndWait{5000};

  DriverControl(DriverSite site, Logger& log, int64_t own_endpoint);

  void SetProcessHooks(DriverProcessHooks hooks) { hooks_ = std::move(hooks); }
  // Called with each driver process the gateway is about to end while it keeps running
  // (a driver of a replaced file): the link lets go of it first, so that the close request
  // that driver sends on its way out does not close the gateway.
  void SetRetireHook(std::function<void(pid_t)> retire) { retire_ = std::move(retire); }

  CommState state() const { return state_; }
  bool LaunchEnabled() const { return state_ != CommState::kOpen; }
  // "关闭通讯" in closed and open state, "退   出" when exiting (GBK).
  std::string CloseCaption() const;
  const std::string& executable() const { return site_.executable; }
  const DriverSite& site() const { return site_; }

  // The launch button (and AutoOpenOrvex at start-up): open state, then launch.
  void LaunchClicked();
  // The close button. The first click (closed or open) sets the log's closing marker and
  // logs "程序退出"; it does not stop the driver. Returns true on a click in exiting
  // state: the gateway is to close.
  bool CloseClicked();
  // Every 20 s: unless the state is exiting, launches the driver when none runs the current
  // driver file (a driver of a replaced file is ended first).
  void OnWatchdog();

  // Shutdown, first part (the main window closes): asks the driver to close (WM_CLOSE to
  // `peer`) and logs "===CLOSE===".
  void Close(int64_t peer);
  // Shutdown, last part: ends every remaining driver of this site, those of a
  // replaced driver file included, and logs "===程序退出===".
  void Destroy();

 private:
  // Ends drivers that run a replaced driver file, then starts the current one.
  void Launch();

  DriverSite site_;
  Logger& log_;
  int64_t own_endpoint_;
  CommState state_ = CommState::kClosed;
  DriverProcessHooks hooks_;
  std::function<void(pid_t)> retire_;
  std::string launch_failure_;  // the last failure logged; logged again only when it changes
};

}  // namespace gateway
