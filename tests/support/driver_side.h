// The driver's end of the link run inside a test: the real DriverLink and TOperateFile on
// an endpoint of the test, with a thread that feeds the polling queue, so a test can act as
// the radio driver towards a real gateway.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/admin/driver_link.h"
#include "driver/translate/operate_file.h"
#include "exchange/link.h"
#include "exchange/thread_queue.h"

namespace testing_support {

class DriverSide {
 public:
  // Binds endpoint `own` in the program folder; `gateway` is the gateway's endpoint.
  DriverSide(const std::string& program_folder, int64_t own, int64_t gateway);
  ~DriverSide();

  driver::DriverLink& link() { return link_; }
  driver::TOperateFile& operate() { return operate_; }
  exchange::ThreadQueue& queue() { return queue_; }
  int64_t endpoint() const { return own_; }
  // How often the gateway answered the login check (WM_LINK 10).
  int login_answers() const { return login_answers_.load(); }
  // Every message that arrived, in order.
  std::vector<exchange::LinkMessage> Received();

 private:
  int64_t own_;
  std::unique_ptr<exchange::LinkEndpoint> endpoint_;
  exchange::ThreadQueue queue_;
  driver::DriverLink link_;
  driver::TOperateFile operate_;
  std::atomic<bool> stop_{false};
  std::atomic<int> login_answers_{0};
  std::mutex mutex_;
  std::vector<exchange::LinkMessage> received_;  // guarded by mutex_
  std::thread pump_;
};

}  // namespace testing_support
