#include "gateway/core/log.h"

#include <fcntl.h>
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
#include "exchange/safe_file.h"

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

Logger::Logger(std::string log_folder, LogPane* pane, WallClock clock, exchange::FileWrites* writes)
    : folder_(std::move(log_folder)),
      pane_(pane),
      clock_(std::move(clock)),
      writes_(writes),
      housekeeping_([this](const std::string& today, bool compress, const std::atomic<bool>& stop) {
        Housekeep(today, compress, stop);
      }) {}

std::string Logger::FileFor(std::chrono::system_clock::time_point when) const {
  return exchange::JoinPath(folder_, "ErrorLog" + DateText(when) + ".TXT");
}

std::vector<Logger::Note> Logger::WriteFile(const std::string& name, const std::string& stamp,
                                            const std::vector<Note>& lines) {
  // After a failure the first lines that reach the file again say what the file misses.
  std::string resumed;
  if (file_failing_)
    resumed = stamp + "    " + exchange::G("日志恢复写入：自") + failing_since_ +
              exchange::G("起") + std::to_string(lost_lines_) + exchange::G("行（") +
              std::to_string(lost_bytes_) + exchange::G("字节）未能写入日志文件");
  std::string data;
  if (!resumed.empty()) data = resumed + "\r\n";
  const size_t own = data.size();
  for (const auto& line : lines) {
    data += line.text;
    data += "\r\n";
  }

  // The folder is opened without following a link and must be this user's: a link in its
  // place would put the log, with its POS bodies and staff names, outside the site folder.
  std::string reason;
  std::string refused;
  const int folder_fd = exchange::OpenOwnFolder(folder_, 0755, &refused);
  if (folder_fd < 0) {
    reason = exchange::ToGbk(refused);
  } else {
    const int fd =
        ::openat(folder_fd, name.c_str(),
                 O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info;
    const std::string path = exchange::JoinPath(folder_, name);
    if (fd < 0) {
      const int error = errno;
      reason = exchange::DescribeFileWrite(path, error);
    } else if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      reason = exchange::ToGbk(path) + exchange::G("不是普通文件");
    } else if (!exchange::AppendWhole(fd, data, writes_)) {
      const int error = errno;
      reason = exchange::DescribeFileWrite(path, error);
    }
    if (fd >= 0) ::close(fd);
    ::close(folder_fd);
  }

  if (reason.empty()) {
    written_ += data.size();
    if (!file_failing_) return {};
    file_failing_ = false;
    lost_lines_ = lost_bytes_ = 0;
    return {{kWarning, resumed}};
  }
  lost_lines_ += lines.size();
  lost_bytes_ += data.size() - own;
  if (file_failing_) return {};
  file_failing_ = true;
  failing_since_ = stamp;
  return {{kWarning, stamp + "    " + exchange::G("警告：日志写入失败（") + reason +
                         exchange::G("），日志暂不写入文件；恢复写入时说明未写入的行数")}};
}

void Logger::SetRetention(const LogRetention& retention, std::string record_folder) {
  try {
    std::lock_guard lock(mutex_);
    retention_ = retention;
    record_folder_ = std::move(record_folder);
    retain_ = !folder_.empty();
    if (!retain_) return;
    day_ = DateText(clock_());
    written_ = 0;
    housekeeping_.Request(day_, /*compress=*/true);
  } catch (...) {
    // Housekeeping never keeps the gateway from starting.
  }
}

void Logger::ChangeRetention(const LogRetention& retention) {
  try {
    {
      std::lock_guard lock(mutex_);
      if (!retain_) return;
      retention_ = retention;
    }
    PruneAndTell(DateText(clock_()), {});
  } catch (...) {
    // A settings save goes on.
  }
}

void Logger::Housekeep(const std::string& today, bool compress, const std::atomic<bool>& stop) {
  LogRetention retention;
  std::string record_folder;
  {
    std::lock_guard lock(mutex_);
    retention = retention_;
    record_folder = record_folder_;
  }
  // Days past their keeping go first, so that none is compressed in vain. The passes after
  // each MB written only prune: a day that could not be compressed (a full disk) is tried
  // again at the next start or day change, not read again and again during a rush.
  CompressionOutcome compression;
  if (compress) {
    if (retention.keep_days > 0) PruneLogs(folder_, record_folder, today, {retention.keep_days, 0});
    compression = CompressOldLogs(folder_, today, stop);
  }
  PruneAndTell(today, compression);
}

void Logger::PruneAndTell(const std::string& today, const CompressionOutcome& compression) {
  LogRetention retention;
  std::string record_folder;
  {
    std::lock_guard lock(mutex_);
    retention = retention_;
    record_folder = record_folder_;
  }
  // The folders are read and pruned without the lock: the requests' lines do not wait.
  const PruneOutcome outcome = PruneLogs(folder_, record_folder, today, retention);
  std::vector<Note> notes;
  if (compression.compressed > 0)
    notes.push_back({kDetail, exchange::G("已压缩") + std::to_string(compression.compressed) +
                                  exchange::G("天的日志")});
  if (outcome.removed > 0)
    notes.push_back({kDetail, exchange::G("已清理过期或超出上限的日志及测试记录") +
                                  std::to_string(outcome.removed) + exchange::G("个")});
  {
    std::lock_guard lock(mutex_);
    if (!compression.failure.empty() && compression_reported_day_ != today) {
      compression_reported_day_ = today;
      notes.push_back({kWarning, exchange::G("警告：日志压缩失败（") + compression.failure +
                                     exchange::G("），该日日志保持原样，下次再试")});
    }
    if (outcome.today_over_cap && cap_reported_day_ != today) {
      cap_reported_day_ = today;
      notes.push_back({kWarning, exchange::G("警告：今日日志已超过日志上限LogMaxMB=") +
                                     std::to_string(retention.max_mb) +
                                     exchange::G("MB，日志继续写入，请检查日志文件夹：") +
                                     exchange::ToGbk(folder_)});
    }
  }
  for (const auto& note : notes) WriteLog(note.level, note.text);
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
    if (retain_) {
      std::string today = DateText(now);
      const uint64_t cap = static_cast<uint64_t>(retention_.max_mb) * 1024 * 1024;
      const uint64_t every = cap > 0 ? std::min(kPruneEvery, cap / 16) : kPruneEvery;
      if (today != day_ || written_ >= every) {
        // The day that ended is compressed; within a day the passes only prune.
        const bool new_day = today != day_;
        day_ = today;
        written_ = 0;
        housekeeping_.Request(today, new_day);
      }
    }
    std::vector<Note> lines = stamped;
    if (last.level >= kDetail) lines.push_back({last.level, stamp + "    " + last.text});
    if (closing_) {
      lines.push_back({kNormal, stamp + "    " + exchange::G("结束-------------------")});
      closing_ = false;
    }
    // A logger without a folder (a check that must write nothing) keeps to its pane.
    std::vector<Note> notes;
    if (!folder_.empty()) notes = WriteFile("ErrorLog" + DateText(now) + ".TXT", stamp, lines);
    if (!pane_) return;
    if (pane_->IsEmpty()) pane_->AddLine(stamp + "    " + exchange::G("开始-------------------"));
    for (const auto& note : notes) pane_->AddLogLine(note.text, note.level);
    for (const auto& line : lines)
      if (show_all_ || line.level >= kNormal) pane_->AddLogLine(line.text, line.level);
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
