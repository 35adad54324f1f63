// The gateway's log: a daily GBK file Log/ErrorLog<yyyy-MM-dd>.TXT that receives every
// line, and a pane for the operator that receives level-1 lines (and level-0 lines when
// ShowAllLogs is 1). Lines read "yyyy-MM-dd HH:mm:ss", four spaces, the text.
// With a retention set, earlier days are gzipped and old days pruned at the start and at
// each day change, on a thread of the log's own.
// A LogBlock keeps the lines one thread writes for one request together.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/core/log_compression.h"
#include "gateway/core/log_housekeeping.h"
#include "gateway/core/log_retention.h"

namespace exchange {
class FileWrites;
}

namespace gateway {

// Where the operator reads the log: the console's pane, or standard output headless.
class LogPane {
 public:
  virtual ~LogPane() = default;
  virtual bool IsEmpty() const = 0;
  // One finished line of GBK text.
  virtual void AddLine(const std::string& line) = 0;
  // The same, with the line's level (Logger::kDetail ... Logger::kError) for a pane that
  // shows it; the default ignores the level.
  virtual void AddLogLine(const std::string& line, int level) {
    (void)level;
    AddLine(line);
  }
};

// Prints each line as UTF-8 on standard output. When standard output is systemd's journal
// stream (JOURNAL_STREAM names its device and inode), each line starts with its priority:
// "<3>" errors, "<4>" warnings, "<6>" the rest.
class StdoutLogPane : public LogPane {
 public:
  StdoutLogPane();
  bool IsEmpty() const override { return empty_; }
  void AddLine(const std::string& line) override;
  void AddLogLine(const std::string& line, int level) override;
  bool to_journal() const { return to_journal_; }

 private:
  bool empty_ = true;
  bool to_journal_ = false;
};

// True when the environment's JOURNAL_STREAM ("<device>:<inode>") is the file `fd` is open on.
bool IsJournalStream(int fd);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Local date and time of `when` as "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd".
std::string DateTimeText(std::chrono::system_clock::time_point when);
std::string DateText(std::chrono::system_clock::time_point when);

class Logger {
 public:
  static constexpr int kDetail = 0;   // JSON bodies and other detail: file, pane on request
  static constexpr int kNormal = 1;   // file and pane
  static constexpr int kWarning = 2;  // as kNormal; the journal marks it a warning
  static constexpr int kError = 3;    // as kNormal; the journal marks it an error: a failed
                                      // start-up, request, database or POS call

  // `pane` may be null (no pane) and must outlive the logger. With an empty `log_folder`
  // no file is written: the lines go to the pane only. `writes` (tests) takes the file's
  // writes in place of write(2); null is the system's.
  Logger(std::string log_folder, LogPane* pane, WallClock clock = std::chrono::system_clock::now,
         exchange::FileWrites* writes = nullptr);
  // Waits for a housekeeping pass under way; one that compresses stops after its day.
  ~Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes one line (GBK text). Never throws and never leaves part of a line in the file.
  // A file that cannot be written (a full disk, a log folder that is a symbolic link or
  // another user's) is skipped: the first such line puts one warning with the reason on
  // the pane, the next that can be written is preceded, in the file and on the pane, by a
  // line that tells how many lines and bytes were lost since when.
  void WriteLog(int level, std::string_view text);

  void SetShowAllLogs(bool show) {
    std::lock_guard lock(mutex_);
    show_all_ = show;
  }
  // The next WriteLog ends with the end line "结束-------------------" and clears the marker.
  void SetClosingMarker() {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  bool ClosingMarkerSet() const {
    std::lock_guard lock(mutex_);
    return closing_;
  }

  // The file a line written at `when` goes to.
  // (Lines of a LogBlock go to the file of the moment the block is written.)
  std::string FileFor(std::chrono::system_clock::time_point when) const;

  // Keeps the log folder on the housekeeping thread: now and at the first line of each new
  // day, gzips the days before today and prunes the log folder and `record_folder` (the
  // driver's test records); prunes again after every kPruneEvery bytes written (or a
  // sixteenth of the cap, when smaller) so that an extreme day meets the cap too. When
  // today's file alone passes the cap, says so once a day and goes on writing.
  void SetRetention(const LogRetention& retention, std::string record_folder);
  static constexpr uint64_t kPruneEvery = 1024 * 1024;
  // New limits from a settings save, pruned by at once on the caller's thread; nothing
  // when no retention is set.
  void ChangeRetention(const LogRetention& retention);
  // Waits until the housekeeping asked for so far is done (a one-shot command before it
  // goes on, tests). Not from a pane.
  void WaitForHousekeeping() { housekeeping_.Wait(); }

 private:
  friend class LogBlock;
  struct Note {
    int level;
    std::string text;
  };
  // Writes `stamped` (lines that carry their time already) and then `last` (stamped now;
  // none when its level is negative) as one run under the lock.
  void WriteStamped(const std::vector<Note>& stamped, const Note& last);
  // Appends `lines` to the file `name` in one write, or none of them; gives the warning or
  // the resumption line for the pane. Under the lock.
  std::vector<Note> WriteFile(const std::string& name, const std::string& stamp,
                              const std::vector<Note>& lines);
  // The housekeeping thread's pass for `today`.
  void Housekeep(const std::string& today, bool compress, const std::atomic<bool>& stop);
  // Prunes for `today` with the limits in force and logs what it did (`compression` too).
  void PruneAndTell(const std::string& today, const CompressionOutcome& compression);

  // Guards what follows and the files: the console's busy work logs from a worker thread
  // while the window thread's timers log too.
  mutable std::mutex mutex_;
  bool retain_ = false;
  LogRetention retention_;
  std::string record_folder_;
  std::string day_;                       // the day of the last housekeeping request
  std::string cap_reported_day_;          // the day the cap was last said to be passed
  std::string compression_reported_day_;  // the day a failed compression was last told
  uint64_t written_ = 0;                  // bytes written since the last request

  // While the file cannot be written: since when, and what was lost.
  bool file_failing_ = false;
  std::string failing_since_;
  uint64_t lost_lines_ = 0;
  uint64_t lost_bytes_ = 0;

  const std::string folder_;
  LogPane* pane_;
  WallClock clock_;
  exchange::FileWrites* writes_;
  bool show_all_ = false;
  bool closing_ = false;

  // Last: its thread ends before the members it uses go away.
  LogHousekeeping housekeeping_;
};

// The lines the current thread writes to `log` while the block lives, kept and written to
// the file and the pane together when it ends (each with the time it was written), so that
// a request's lines stay one block while requests of other slots log at the same time.
// The POS calls in between hold no lock. A block opened inside another of the same log on
// the same thread hands its lines to the outer one. Lives and ends on the thread that made
// it; not copied.
class LogBlock {
 public:
  explicit LogBlock(Logger& log);
  ~LogBlock();
  LogBlock(const LogBlock&) = delete;
  LogBlock& operator=(const LogBlock&) = delete;

  // Writes what was kept so far now (the block goes on).
  void Flush();

 private:
  friend class Logger;
  Logger& log_;
  LogBlock* outer_;  // the block this one replaced as the thread's current block
  std::vector<Logger::Note> lines_;
};

}  // namespace gateway
