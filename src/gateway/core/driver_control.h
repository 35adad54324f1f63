// The gateway's control of the radio driver process: the communication state behind the
// console's two buttons ("打开通讯" and "关闭通讯"/"退   出"), the launch, the 20-second
// watchdog that relaunches a missing driver, and the stop sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gateway {

class Logger;

enum class CommState { kClosed, kOpen, kExiting };

class DriverControl {
 public:
  static constexpr int kWatchdogIntervalMs = 20000;

  // Starts the driver with the gateway's endpoint number; returns the process id or -1.
  using Launcher = std::function<int64_t(const std::string& executable, int64_t endpoint)>;
  // True while a driver of this program folder runs.
  using RunningCheck = std::function<bool(const std::string& executable)>;

  DriverControl(std::string program_folder, std::string driver_file_name, Logger& log,
                int64_t own_endpoint);

  // Replaces how the driver is started and found (the defaults spawn and scan /proc).
  void SetProcessHooks(Launcher launcher, RunningCheck running);

  CommState state() const { return state_; }
  bool LaunchEnabled() const { return state_ != CommState::kOpen; }
  // "关闭通讯" in closed and open state, "退   出" when exiting (GBK).
  std::string CloseCaption() const;
  const std::string& executable() const { return executable_; }

  // The launch button (and AutoOpenOrvex at start-up): open state, then launch.
  void LaunchClicked();
  // The close button. The first click (closed or open) sets the log's closing marker and
  // logs "程序退出"; it does not stop the driver. Returns true on a click in exiting
  // state: the gateway is to close.
  bool CloseClicked();
  // Every 20 s: relaunches a missing driver unless the state is exiting.
  void OnWatchdog();

  // Shutdown, first part (the main window closes): asks the driver to close (WM_CLOSE to
  // `peer`) and logs "===CLOSE===".
  void Close(int64_t peer);
  // Shutdown, last part: ends every remaining driver of this program folder and logs
  // "===程序退出===".
  void Destroy();

 private:
  void Launch();

  std::string program_folder_;
  std::string executable_;
  Logger& log_;
  int64_t own_endpoint_;
  CommState state_ = CommState::kClosed;
  Launcher launcher_;
  RunningCheck running_;
};

}  // namespace gateway
