#include "driver/admin/test_page_rules.h"

namespace driver {

TestPageRules::ToggleOutcome TestPageRules::StartOrStop(const std::string& port_name,
                                                        const std::vector<std::string>& chosen,
                                                        const std::string& wait_field) {
  ToggleOutcome outcome;
  if (thread_.mode() == TReadThread::kDownloading) {
    outcome.message = {"请先停止下载", "系统提示!"};
    return outcome;
  }
  outcome.wait = LeaveWaitField(wait_field);
  if (testing()) {
    thread_.SetMode(TReadThread::kPolling);
    outcome.result = ToggleOutcome::kStopped;
    return outcome;
  }
  if (chosen.empty()) {
    outcome.message = {"请选中要测试的点菜机!", "系统提示!"};
    return outcome;
  }
  test_.Choose(port_name, chosen);
  thread_.SetMode(TReadThread::kTesting, port_name);
  // A test started while the monitor pauses polling runs all the same.
  thread_.SetPaused(false);
  outcome.result = ToggleOutcome::kStarted;
  return outcome;
}

TestPageRules::WaitOutcome TestPageRules::LeaveWaitField(const std::string& text) {
  WaitOutcome outcome;
  if (text.empty()) {
    outcome.result = WaitOutcome::kRefocus;
    return outcome;
  }
  // The field takes digits only; anything else, or a number too long to be one, is refused.
  long value = -1;
  if (text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos)
    value = std::stol(text);
  if (value == wait_time_ms_) return outcome;
  if (value < kShortestWaitMs) {
    outcome.result = WaitOutcome::kRefused;
    outcome.message = {"等待时间必须大于30毫秒", "提示!"};
    return outcome;
  }
  if (value > kLongestWaitMs) {
    outcome.result = WaitOutcome::kRefused;
    outcome.message = {"等待时间不能大于65535毫秒", "提示!"};
    return outcome;
  }
  wait_time_ms_ = static_cast<int>(value);
  // Every station polls with it at once; a running download keeps its own allowance.
  layer_.set_wait_time(wait_time_ms_);
  outcome.result = WaitOutcome::kApplied;
  if (!settings_.WriteSetting(WaitTimeKey(), std::to_string(wait_time_ms_)))
    outcome.message = {"设置文件不能写入: " + settings_.path(), "提示!"};
  return outcome;
}

bool TestPageRules::ClearCounters(bool polling_paused, TestStatistics& statistics,
                                  Message* message) {
  if (testing() && !polling_paused) {
    if (message != nullptr) *message = {"请先停止测试", "提示"};
    return false;
  }
  statistics.Clear();
  return true;
}

}  // namespace driver
