// The gateway's log: a daily GBK file Log/ErrorLog<yyyy-MM-dd>.TXT that receives every
// line, and a pane for the operator that receives level-1 lines (and level-0 lines when
// ShowAllLogs is 1). Lines read "yyyy-MM-dd HH:mm:ss", four spaces, the text.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace gateway {

// Where the operator reads the log: the console's pane, or standard output headless.
class LogPane {
 public:
  virtual ~LogPane() = default;
  virtual bool IsEmpty() const = 0;
  // One finished line of GBK text.
  virtual void AddLine(const std::string& line) = 0;
};

// Prints each line as UTF-8 on standard output.
class StdoutLogPane : public LogPane {
 public:
  bool IsEmpty() const override { return empty_; }
  void AddLine(const std::string& line) override;

 private:
  bool empty_ = true;
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Local date and time of `when` as "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd".
std::string DateTimeText(std::chrono::system_clock::time_point when);
std::string DateText(std::chrono::system_clock::time_point when);

class Logger {
 public:
  static constexpr int kDetail = 0;  // JSON bodies and other detail: file, pane on request
  static constexpr int kNormal = 1;  // file and pane

  // `pane` may be null (no pane) and must outlive the logger. With an empty `log_folder`
  // no file is written: the lines go to the pane only.
  Logger(std::string log_folder, LogPane* pane, WallClock clock = std::chrono::system_clock::now);

  // Writes one line (GBK text). Never throws; a file that cannot be written is skipped.
  void WriteLog(int level, std::string_view text);

  void SetShowAllLogs(bool show) { show_all_ = show; }
  // The next WriteLog ends with the end line "结束-------------------" and clears the marker.
  void SetClosingMarker() { closing_ = true; }
  bool ClosingMarkerSet() const { return closing_; }

  // The file a line written at `when` goes to.
  std::string FileFor(std::chrono::system_clock::time_point when) const;

 private:
  void WriteFileLine(const std::string& path, const std::string& line);

  std::string folder_;
  LogPane* pane_;
  WallClock clock_;
  bool show_all_ = false;
  bool closing_ = false;
};

}  // namespace gateway
