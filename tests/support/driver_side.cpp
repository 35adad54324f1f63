#include "support/driver_side.h"

#include <stdexcept>

namespace testing_support {

DriverSide::DriverSide(const std::string& program_folder, int64_t own, int64_t gateway)
    : own_(own),
      link_(program_folder, own, gateway),
      operate_(program_folder, link_.gateway(), queue_) {
  std::string error;
  endpoint_ = exchange::LinkEndpoint::Bind(program_folder, std::to_string(own), &error);
  if (!endpoint_) throw std::runtime_error(error);
  link_.AttachPollingQueue(&queue_);
  link_.SetHooks({.login_answer_ready = [this] { ++login_answers_; }});
  pump_ = std::thread([this] {
    while (!stop_) {
      auto message = endpoint_->Wait(20);
      if (!message) continue;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(*message);
      }
      link_.OnMessage(*message);
    }
  });
}

DriverSide::~DriverSide() {
  stop_ = true;
  queue_.Quit();
  pump_.join();
}

std::vector<exchange::LinkMessage> DriverSide::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace testing_support
