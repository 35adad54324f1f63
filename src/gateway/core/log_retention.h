// Keeps the log folder and the driver's test records from filling the disk: the daily logs
// ErrorLog<yyyy-MM-dd>.TXT (ErrorLog<yyyy-MM-dd>.TXT.gz once compressed, counted by its
// compressed size) and the records 测试记录<yyyy-MM-dd>第NN.html older than LogKeepDays are
// removed, and when the files together pass LogMaxMB the oldest go first. Only files whose
// names have these forms are touched, only regular files directly in the two folders; a
// folder that is a symbolic link or another user's is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gateway {

// The driver saves its test records here, beneath the site folder.
inline constexpr const char* kTestRecordFolderName = "测试数据";

struct LogRetention {
  static constexpr int kDefaultKeepDays = 90;
  static constexpr int kDefaultMaxMb = 1024;
  int keep_days = kDefaultKeepDays;  // LogKeepDays: days kept, today included; 0 keeps all
  int max_mb = kDefaultMaxMb;        // LogMaxMB: cap of the files together; 0 sets none
};

// A daily log's name: the day (days since 1970-01-01) of ErrorLog<yyyy-MM-dd>.TXT, and
// whether it is the day's compressed form ErrorLog<yyyy-MM-dd>.TXT.gz. Nothing for any
// other name.
struct DailyLogName {
  int64_t day;
  bool compressed;
};
std::optional<DailyLogName> ParseDailyLogName(std::string_view name);

// The day number of "yyyy-MM-dd"; nothing for any other text.
std::optional<int64_t> DayOfDate(std::string_view date);

// The settings as read: a negative value takes its default.
LogRetention RetentionFromSettings(int keep_days, int max_mb);

struct PruneOutcome {
  int removed = 0;              // files removed by this pass
  uint64_t bytes_left = 0;      // size of the matching files that remain
  bool today_over_cap = false;  // the files of today alone are above the cap
};

// One pass over `log_folder` and `record_folder` (either may be missing) for the day
// `today` ("yyyy-MM-dd", local). Files dated today are never removed, whatever the cap;
// files dated after today count toward the cap and go after every older one. Never throws.
PruneOutcome PruneLogs(const std::string& log_folder, const std::string& record_folder,
                       const std::string& today, const LogRetention& retention);

}  // namespace gateway
