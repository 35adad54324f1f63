// What the radio code reports to the rest of the driver: operator messages, error-log
// entries, frame-monitor lines and status-bar texts. The main window (or the headless
// driver) fills them; an empty hook drops the report. Hooks may be called from any
// station's thread, several at once: whoever fills them hands the work to the thread that
// owns the target.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace driver {

struct RadioHooks {
  // An operator message box: text and caption (GBK).
  std::function<void(const std::string& text, const std::string& caption)> show_message;
  // One entry of the driver's error log (GBK): message, unit name and place.
  std::function<void(const std::string& text)> log_error;
  // One line of the frame monitor; only called while `monitor_visible` is set.
  std::function<void(const std::string& line)> monitor;
  std::atomic<bool> monitor_visible{false};
  // The status bar's second panel.
  std::function<void(const std::string& text)> status;
  // Refresh of the monitor list after a station's thread handled a request and published
  // its handhelds' states (TReadThread::Views); the caller waits for it.
  std::function<void()> refresh;
  // The stations or their handhelds changed (the device files were read again); called on
  // the thread of a station concerned, which waits for it, once the change is applied and
  // published (TReadThread::Views shows it).
  std::function<void()> stations_changed;
};

}  // namespace driver
