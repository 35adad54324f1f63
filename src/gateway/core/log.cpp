#include "gateway/core/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace gateway {
namespace {

std::string Format(std::chrono::system_clock::time_point when, const char* format) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

void StdoutLogPane::AddLine(const std::string& line) {
  empty_ = false;
  std::cout << exchange::ToUtf8(line) << std::endl;
}

std::string DateTimeText(std::chrono::system_clock::time_point when) {
  return Format(when, "%Y-%m-%d %H:%M:%S");
}

std::string DateText(std::chrono::system_clock::time_point when) {
  return Format(when, "%Y-%m-%d");
}

Logger::Logger(std::string log_folder, LogPane* pane, WallClock clock)
    : folder_(std::move(log_folder)), pane_(pane), clock_(std::move(clock)) {}

std::string Logger::FileFor(std::chrono::system_clock::time_point when) const {
  return exchange::JoinPath(folder_, "ErrorLog" + DateText(when) + ".TXT");
}

void Logger::WriteFileLine(const std::string& path, const std::string& line) {
  if (exchange::AppendLine(path, line)) return;
  // A missing folder is created; when that fails the file is skipped and the caller goes on.
  if (errno != ENOENT || (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST)) return;
  exchange::AppendLine(path, line);
}

void Logger::WriteLog(int level, std::string_view text) {
  try {
    auto now = clock_();
    std::string stamp = DateTimeText(now);
    if (pane_ && pane_->IsEmpty())
      pane_->AddLine(stamp + "    " + exchange::G("开始-------------------"));
    std::string line = stamp + "    " + std::string(text);
    if (pane_ && (show_all_ || level == kNormal)) pane_->AddLine(line);
    // A logger without a folder (a check that must write nothing) keeps to its pane.
    std::string path = folder_.empty() ? std::string() : FileFor(now);
    if (!path.empty()) WriteFileLine(path, line);
    if (closing_) {
      std::string end = stamp + "    " + exchange::G("结束-------------------");
      if (pane_) pane_->AddLine(end);
      if (!path.empty()) WriteFileLine(path, end);
      closing_ = false;
    }
  } catch (...) {
    // Logging never interrupts the caller.
  }
}

}  // namespace gateway
