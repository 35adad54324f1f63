// The driver's error log <executable>.txt beside the executable: LogError writes caught
// errors of the polling thread and the port layer as entries of an initialization-style
// file and keeps the file near 51 200 bytes; LogException appends numbered lines for
// errors that reached the main loop, under the same limit, and tells the operator.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace driver {

class ErrorLog {
 public:
  static constexpr long kSizeLimit = 400 * 128;  // bytes before LogError empties the file

  // `path` is the log file, `section` the driver's full executable path.
  ErrorLog(std::string path, std::string section);

  // Any thread. The entry: section = executable path, key = "yyyy-MM-dd HH:mm:ss",
  // value = text (GBK). The file is emptied first when it is larger than the limit.
  void LogError(const std::string& text);

  // Main thread. Appends "    n yyyy-MM-dd HH:mm:ss <window title> <class> <message>" and
  // shows the operator the message for that kind of error through `show_message`. The
  // file is emptied first when it is larger than the limit, and n starts again at 1.
  void LogException(const std::exception& error, const std::string& window_title = "");

  void set_show_message(
      std::function<void(const std::string& text, const std::string& caption)> show) {
    show_message_ = std::move(show);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string section_;
  std::mutex mutex_;  // guards the file against the two threads writing at once
  std::function<void(const std::string&, const std::string&)> show_message_;
};

// The operator's message for an error that reached the main loop (GBK): a fixed text for
// the known kinds, otherwise "<class>:<message>".
std::string ExceptionMessage(const std::exception& error);

// The error's class name as the log shows it.
std::string ExceptionClassName(const std::exception& error);

// "yyyy-MM-dd HH:mm:ss" of the local time now.
std::string NowText();

}  // namespace driver
