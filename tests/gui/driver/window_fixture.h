// The driver's window in this process on the offscreen platform, over the real runtime
// (settings, station files, ports, polling thread) against simulated stations on
// pseudo-terminals, with a stand-in gateway on the link that answers requests, the
// download go-ahead and the operator login.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/admin/driver_link.h"
#include "driver/admin/driver_startup.h"
#include "driver/console/driver_window.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "sim_station.h"

namespace driver {

class WindowFixture : public ::testing::Test {
 protected:
  // How the stand-in gateway answers the operator login.
  enum class LoginAnswer { kAccept, kRefuse, kSilent };

  void SetUp() override;
  void TearDown() override;

  // Stations by port name with their handheld numbers; writes the device files and the
  // port devices, then builds the runtime and the window and starts polling.
  void Start(const std::map<std::string, std::vector<int>>& stations);

  // Serves the window thread until `condition` holds (true) or `limit_ms` pass (false).
  bool Until(const std::function<bool()>& condition, int limit_ms = 10000);
  // The text of the open message box, which is closed; empty when none opens in `limit_ms`.
  // `buttons` (when given) receives the texts of its buttons, space-separated.
  QString TakeMessage(int limit_ms = 3000, QString* buttons = nullptr);
  // Logs in through the dialog the window opened.
  void LogIn();

  handheldsim::SimStation& Station(const std::string& port) { return *stations_.at(port); }

  std::string folder_;
  std::string txt_;
  std::map<std::string, std::unique_ptr<handheldsim::SimStation>> stations_;
  std::unique_ptr<DriverLink> link_;
  std::unique_ptr<DriverRuntime> runtime_;
  std::unique_ptr<DriverWindow> window_;

  // The stand-in gateway: its answer to a request (lines), and to a login.
  std::mutex mutex_;
  std::function<exchange::Lines(const exchange::Lines&)> answer_;  // guarded by mutex_
  std::vector<std::string> login_lines_;                           // guarded by mutex_
  std::atomic<LoginAnswer> login_answer_{LoginAnswer::kAccept};

 private:
  void RunGateway();
  // Hands a message from the gateway to the window's end of the link, on the window thread.
  void Deliver(const exchange::LinkMessage& message);

  std::unique_ptr<exchange::LinkEndpoint> gateway_;
  std::thread gateway_thread_;
  std::atomic<bool> gateway_stop_{false};
};

}  // namespace driver
