#include "gateway/core/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace gateway {
namespace {

// The block the current thread collects into, if any.
thread_local LogBlock* current_block = nullptr;

std::string Format(std::chrono::system_clock::time_point when, const char* format) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  unsigned long long device = 0, inode = 0;
  char tail = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &tail) != 2) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  return static_cast<unsigned long long>(info.st_dev) == device &&
         static_cast<unsigned long long>(info.st_ino) == inode;
}

// systemd passes the variable to every child; it counts only while standard output is
// still the stream it names, not after a redirection to a file or a pipe.
StdoutLogPane::StdoutLogPane() : to_journal_(IsJournalStream(STDOUT_FILENO)) {}

void StdoutLogPane::AddLine(const std::string& line) {
  AddLogLine(line, Logger::kNormal);
}

void StdoutLogPane::AddLogLine(const std::string& line, int level) {
  empty_ = false;
  if (to_journal_)
    std::cout << (level >= Logger::kError ? "<3>" : level == Logger::kWarning ? "<4>" : "<6>");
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

void Logger::SetRetention(const LogRetention& retention, std::string record_folder) {
  try {
    std::vector<Note> notes;
    {
      std::lock_guard lock(mutex_);
      retention_ = retention;
      record_folder_ = std::move(record_folder);
      retain_ = true;
      notes = Prune(DateText(clock_()));
    }
    for (const auto& note : notes) WriteLog(note.level, note.text);
  } catch (...) {
    // Pruning never keeps the gateway from starting.
  }
}

void Logger::ChangeRetention(const LogRetention& retention) {
  std::string record_folder;
  {
    std::lock_guard lock(mutex_);
    if (!retain_) return;
    record_folder = record_folder_;
  }
  SetRetention(retention, std::move(record_folder));
}

std::vector<Logger::Note> Logger::Prune(const std::string& today) {
  PruneOutcome outcome = PruneLogs(folder_, record_folder_, today, retention_);
  day_ = today;
  written_ = 0;
  std::vector<Note> notes;
  if (outcome.removed > 0)
    notes.push_back({kDetail, exchange::G("已清理过期或超出上限的日志及测试记录") +
                                  std::to_string(outcome.removed) + exchange::G("个")});
  if (outcome.today_over_cap && cap_reported_day_ != today) {
    cap_reported_day_ = today;
    notes.push_back({kWarning, exchange::G("警告：今日日志已超过日志上限LogMaxMB=") +
                                   std::to_string(retention_.max_mb) +
                                   exchange::G("MB，日志继续写入，请检查日志文件夹：") +
                                   exchange::ToGbk(folder_)});
  }
  return notes;
}

void Logger::Emit(int level, const std::string& line, const std::string& path) {
  if (pane_ && (show_all_ || level >= kNormal)) pane_->AddLogLine(line, level);
  if (path.empty()) return;
  WriteFileLine(path, line);
  written_ += line.size() + 2;
}

void Logger::WriteLog(int level, std::string_view text) {
  try {
    // A block of this thread keeps the line, stamped now, for its end.
    for (LogBlock* block = current_block; block != nullptr; block = block->outer_) {
      if (&block->log_ != this) continue;
      block->lines_.push_back({level, DateTimeText(clock_()) + "    " + std::string(text)});
      return;
    }
    WriteStamped({}, {level, std::string(text)});
  } catch (...) {
    // Logging never interrupts the caller.
  }
}

void Logger::WriteStamped(const std::vector<Note>& stamped, const Note& last) {
  try {
    std::lock_guard lock(mutex_);
    auto now = clock_();
    std::string stamp = DateTimeText(now);
    std::vector<Note> notes;
    if (retain_) {
      std::string today = DateText(now);
      const uint64_t cap = static_cast<uint64_t>(retention_.max_mb) * 1024 * 1024;
      const uint64_t every = cap > 0 ? std::min(kPruneEvery, cap / 16) : kPruneEvery;
      if (today != day_ || written_ >= every) notes = Prune(today);
    }
    if (pane_ && pane_->IsEmpty())
      pane_->AddLine(stamp + "    " + exchange::G("开始-------------------"));
    // A logger without a folder (a check that must write nothing) keeps to its pane.
    std::string path = folder_.empty() ? std::string() : FileFor(now);
    for (const auto& note : notes) Emit(note.level, stamp + "    " + note.text, path);
    for (const auto& line : stamped) Emit(line.level, line.text, path);
    if (last.level >= kDetail) Emit(last.level, stamp + "    " + last.text, path);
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

LogBlock::LogBlock(Logger& log) : log_(log), outer_(current_block) {
  current_block = this;
}

LogBlock::~LogBlock() {
  current_block = outer_;
  // An outer block of the same log takes the lines over; otherwise they are written now.
  for (LogBlock* block = outer_; block != nullptr; block = block->outer_) {
    if (&block->log_ != &log_) continue;
    block->lines_.insert(block->lines_.end(), std::make_move_iterator(lines_.begin()),
                         std::make_move_iterator(lines_.end()));
    return;
  }
  Flush();
}

void LogBlock::Flush() {
  if (lines_.empty()) return;
  log_.WriteStamped(lines_, {-1, {}});
  lines_.clear();
}

}  // namespace gateway
