#include "gateway/core/driver_control.h"

#include <exception>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "gateway/core/driver_process.h"
#include "gateway/core/log.h"

namespace gateway {

using exchange::G;

DriverControl::DriverControl(std::string program_folder, std::string driver_file_name, Logger& log,
                             int64_t own_endpoint)
    : program_folder_(std::move(program_folder)),
      executable_(exchange::JoinPath(program_folder_, driver_file_name)),
      log_(log),
      own_endpoint_(own_endpoint),
      launcher_([](const std::string& exe, int64_t endpoint) {
        return int64_t{LaunchDriver(exe, endpoint)};
      }),
      running_(IsDriverRunning) {}

void DriverControl::SetProcessHooks(Launcher launcher, RunningCheck running) {
  launcher_ = std::move(launcher);
  running_ = std::move(running);
}

std::string DriverControl::CloseCaption() const {
  return state_ == CommState::kExiting ? G("退   出") : G("关闭通讯");
}

void DriverControl::Launch() {
  // The result is not examined: a failed start is tried again by the watchdog.
  launcher_(executable_, own_endpoint_);
}

void DriverControl::LaunchClicked() {
  state_ = CommState::kOpen;
  Launch();
}

bool DriverControl::CloseClicked() {
  try {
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
  if (!running_(executable_)) Launch();
}

void DriverControl::Close(int64_t peer) {
  exchange::PostLinkMessage(program_folder_, peer, {exchange::kWmClose, 0, 0});
  log_.WriteLog(Logger::kNormal, "===CLOSE===");
}

void DriverControl::Destroy() {
  if (running_(executable_)) TerminateDrivers(executable_);
  log_.WriteLog(Logger::kNormal, G("===程序退出==="));
}

}  // namespace gateway
