// The rules of the test page's controls, apart from the widgets so that they run and are
// tested without a window: starting and stopping the radio test, the wait field, and
// clearing the counters. Texts come back in UTF-8 for the window to show. Main thread.
#pragma once

#include <string>
#include <vector>

#include "driver/admin/settings_file.h"
#include "driver/admin/test_statistics.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/radio_test.h"
#include "driver/radio/read_thread.h"

namespace driver {

class TestPageRules {
 public:
  static constexpr int kShortestWaitMs = 30;
  static constexpr int kLongestWaitMs = 65535;  // what the settings file can hold

  // A message box the window shows (empty text: none).
  struct Message {
    std::string text;
    std::string caption;
  };

  // What leaving the wait field did.
  struct WaitOutcome {
    enum Result {
      kUnchanged,  // the value is the wait time already
      kApplied,    // the new wait time is in use and in the settings file
      kRefocus,    // the field is empty: the focus goes back to it
      kRefused,    // the message is shown and the field's text selected
    } result = kUnchanged;
    Message message;
  };

  // What a press of the start/stop button did.
  struct ToggleOutcome {
    enum Result { kRefused, kStarted, kStopped } result = kRefused;
    Message message;
    WaitOutcome wait;  // the wait field's rule, applied on the way
  };

  // All references must outlive this object. `wait_time_ms` is the configured interval read
  // from the settings file, which the field shows.
  TestPageRules(TReadThread& thread, RadioTest& test, PortLayer& layer,
                const SettingsFile& settings, int wait_time_ms)
      : thread_(thread),
        test_(test),
        layer_(layer),
        settings_(settings),
        wait_time_ms_(wait_time_ms) {}

  // The start/stop button: refused during a download ("请先停止下载"); stops a running test
  // (mode 0); otherwise starts one on `port_name` for the chosen handhelds (mode 1), or
  // refuses when none is chosen ("请选中要测试的点菜机!"). A start ends a pause of polling.
  ToggleOutcome StartOrStop(const std::string& port_name, const std::vector<std::string>& chosen,
                            const std::string& wait_field);

  // The wait field was left with `text` (digits): a value of 30 to 65535 that differs from
  // the wait time becomes the wait time and is written under 点菜机无应答间隔时间.
  WaitOutcome LeaveWaitField(const std::string& text);

  // "计数清零": refused while a test runs and polling is not paused ("请先停止测试");
  // otherwise every count of `statistics` becomes 0. True when cleared.
  bool ClearCounters(bool polling_paused, TestStatistics& statistics, Message* message);

  bool testing() const { return thread_.mode() == TReadThread::kTesting; }
  // The configured interval (polling and testing); a download uses its own while it runs
  // and goes back to this one.
  int wait_time_ms() const { return wait_time_ms_; }

 private:
  TReadThread& thread_;
  RadioTest& test_;
  PortLayer& layer_;
  const SettingsFile& settings_;
  int wait_time_ms_;
};

}  // namespace driver
