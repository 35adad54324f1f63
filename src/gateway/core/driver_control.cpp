/*
 * Turns the console's button clicks into a communication state and keeps the driver process
 * running through the hooks. Launch ends drivers of a replaced file, calling the retire hook on
 * each first, then starts the current file. The watchdog calls Launch again whenever no current
 * driver is found, unless exiting. Close asks the peer to close, and Destroy ends every driver
 * that is still found.
 */
#include "gateway/core/driver_control.h"

#include <exception>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "gateway/core/log.h"

namespace gateway {

using exchange::G;

DriverControl::DriverControl(DriverSite site, Logger& log, int64_t own_endpoint)
    : site_(std::move(site)),
      log_(log),
      own_endpoint_(own_endpoint),
      hooks_{[](const DriverSite& driver, int64_t endpoint, std::string* error) {
               // LaunchDriver's pid_t is widened to the hook's int64_t, so -1 still marks a failed
               // start.
               return int64_t{LaunchDriver(driver, endpoint, error)};
             },
             FindDriverProcesses, EndDrivers} {}

std::string DriverControl::CloseCaption() const {
  return state_ == CommState::kExiting ? G("退   出") : G("关闭通讯");
}

void DriverControl::Launch() {
  const DriverProcesses running = hooks_.find(site_);
  if (!running.replaced.empty()) {
    // The driver file was replaced (a new version installed) under a running driver: that
    // driver goes, so that the new file runs and holds the ports.
    std::string pids;
    for (pid_t pid : running.replaced) pids += (pids.empty() ? "" : ",") + std::to_string(pid);
    log_.WriteLog(Logger::kNormal, G("通讯程序文件已更新，关闭运行旧文件的通讯程序（进程号 ") +
                                       pids + G("），启动新的通讯程序"));
    // The retire hook is optional and runs for each pid before the end hook, so the link lets go
    // of it first.
    for (pid_t pid : running.replaced)
      if (retire_) retire_(pid);
    hooks_.end(running.replaced, site_, kEndWait);
  }
  // A failed start is tried again by the watchdog; its reason is logged once.
  std::string error;
  if (hooks_.launch(site_, own_endpoint_, &error) >= 0) {
    // Clearing the failure on success means the same failure, if it returns later, is logged
    // again.
    launch_failure_.clear();
  } else if (error != launch_failure_) {
    launch_failure_ = error;
    log_.WriteLog(Logger::kNormal, error);
  }
}

void DriverControl::LaunchClicked() {
  state_ = CommState::kOpen;
  Launch();
}

bool DriverControl::CloseClicked() {
  try {
    // Only a click in exiting state returns true, and it changes nothing.
    if (state_ == CommState::kExiting) return true;
    state_ = CommState::kExiting;
    log_.SetClosingMarker();
    log_.WriteLog(Logger::kNormal, G("程序退出"));
  } catch (const std::exception& error) {
    log_.WriteLog(Logger::kNormal, "CLOSE:" + std::string(error.what()));
  }
  return false;
}

void DriverControl::OnWatchdog() {
  if (state_ == CommState::kExiting) return;
  // A driver of a replaced file alone counts as none running, so Launch ends it and starts the
  // current file.
  if (hooks_.find(site_).current.empty()) Launch();
}

void DriverControl::Close(int64_t peer) {
  exchange::PostLinkMessage(site_.site_folder, peer, {exchange::kWmClose, 0, 0});
  log_.WriteLog(Logger::kNormal, "===CLOSE===");
}

void DriverControl::Destroy() {
  DriverProcesses running = hooks_.find(site_);
  std::vector<pid_t> all = running.current;
  // Drivers of a replaced file are ended here without the retire hook.
  all.insert(all.end(), running.replaced.begin(), running.replaced.end());
  if (!all.empty()) hooks_.end(all, site_, kEndWait);
  log_.WriteLog(Logger::kNormal, G("===程序退出==="));
}

}  // namespace gateway
