/*
 * Removes dated daily logs and test records from two folders, first by age and then by a total
 * size cap. Each accepted name yields a day count since 1970-01-01 from its "yyyy-MM-dd" part.
 * Collect lists one folder and keeps the regular files whose names parse, with their sizes.
 * PruneLogs joins both lists, deletes expired files, then deletes the oldest until the total fits.
 * Both folder descriptors stay open for the whole pass, so listing, stat and unlink all resolve
 * names against the same opened folders.
 */
#include "gateway/core/log_retention.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "exchange/safe_file.h"

namespace gateway {
namespace {

constexpr std::string_view kLogHead = "ErrorLog";
constexpr std::string_view kLogTail = ".TXT";
constexpr std::string_view kCompressedTail = ".gz";
// Sizes of these constants are byte counts, so RecordDay measures the multi-byte head and mark in
// bytes.
constexpr std::string_view kRecordHead = "测试记录";  // file names are UTF-8 on disk
constexpr std::string_view kRecordMark = "第";
constexpr std::string_view kRecordTail = ".html";

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DayNumber(int year, int month, int day) {
  // Years are counted from March, so a leap day falls at the end of its year; 1970-01-01 becomes
  // year 1969, month index 10.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Trace of 1970-01-01: era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4*146097
  // + 135080 = 719468, so that date is day 0.
  return era * 146097 + day_of_era - 719468;
}

// Empty text fails, so a missing field never passes.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<int64_t> DayOfDate(std::string_view text) {
  // Only exactly ten bytes with dashes at 4 and 7 pass; "2024-3-05" fails on length.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!AllDigits(text.substr(0, 4)) || !AllDigits(text.substr(5, 2)) ||
      !AllDigits(text.substr(8, 2)))
    return std::nullopt;
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(5, 2)));
  const int day = std::stoi(std::string(text.substr(8, 2)));
  // The only range checks are month 1-12 and day 1-31.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return DayNumber(year, month, day);
}

std::optional<DailyLogName> ParseDailyLogName(std::string_view name) {
  // ".gz" is stripped first so both forms share one check: "ErrorLog2024-03-05.TXT.gz" gives that
  // day with compressed true. Matching is case-sensitive.
  const bool compressed = name.ends_with(kCompressedTail);
  if (compressed) name.remove_suffix(kCompressedTail.size());
  if (name.size() != kLogHead.size() + 10 + kLogTail.size() || !name.starts_with(kLogHead) ||
      !name.ends_with(kLogTail))
    return std::nullopt;
  auto day = DayOfDate(name.substr(kLogHead.size(), 10));
  if (!day) return std::nullopt;
  return DailyLogName{*day, compressed};
}

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(
      tail.begin(), tail.end(), text.end() - static_cast<long>(tail.size()), [](char a, char b) {
        // Each tail byte matches the text byte or, for an ASCII letter, its other case; other
        // bytes must be equal, so ".HTML" matches ".html".
        return a == (b >= 'A' && b <= 'Z' ? b + 32 : b) || a == (b >= 'a' && b <= 'z' ? b - 32 : b);
      });
}

// The day of a daily log's name, raw or compressed.
std::optional<int64_t> LogDay(std::string_view name) {
  auto log = ParseDailyLogName(name);
  if (!log) return std::nullopt;
  return log->day;
}

// The day of a test record's name 测试记录<yyyy-MM-dd>第<digits>.html (the extension in
// any letter case, as the driver numbers them).
std::optional<int64_t> RecordDay(std::string_view name) {
  const size_t fixed = kRecordHead.size() + 10 + kRecordMark.size() + kRecordTail.size();
  // The strict <= demands at least one byte between mark and extension; head and mark sit at fixed
  // byte positions around the date.
  if (name.size() <= fixed || name.substr(0, kRecordHead.size()) != kRecordHead ||
      name.substr(kRecordHead.size() + 10, kRecordMark.size()) != kRecordMark ||
      !EndsWithNoCase(name, kRecordTail))
    return std::nullopt;
  const size_t digits_at = kRecordHead.size() + 10 + kRecordMark.size();
  if (!AllDigits(name.substr(digits_at, name.size() - kRecordTail.size() - digits_at)))
    return std::nullopt;
  return DayOfDate(name.substr(kRecordHead.size(), 10));
}

// folder is 0 for the log folder and 1 for the records, which also puts a day's logs before its
// records in the cap pass.
struct Candidate {
  int folder;  // index into the open folders
  std::string name;
  int64_t day;
  uint64_t size;
};

// Opens `path` as a folder of this user without following a symbolic link in its place.
int OpenFolder(const std::string& path) {
  // -1 makes PruneLogs skip this folder.
  if (path.empty()) return -1;
  return exchange::OpenExistingOwnFolder(path, nullptr);
}

void Collect(int folder_fd, int index, std::optional<int64_t> (*day_of)(std::string_view),
             std::vector<Candidate>& out) {
  // closedir closes the descriptor fdopendir took, so listing uses a duplicate and folder_fd stays
  // open for fstatat and unlinkat. A failed dup or fdopendir adds nothing.
  int list_fd = ::dup(folder_fd);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    auto day = day_of(name);
    if (!day) continue;
    struct stat info;
    // A link or a folder of that name is not a log file.
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    // The name is copied because readdir may reuse d_name's storage.
    out.push_back({index, std::string(name), *day, static_cast<uint64_t>(info.st_size)});
  }
  ::closedir(dir);
}

}  // namespace

LogRetention RetentionFromSettings(int keep_days, int max_mb) {
  LogRetention retention;
  // A negative value keeps the default; 0 is taken as given.
  if (keep_days >= 0) retention.keep_days = keep_days;
  if (max_mb >= 0) retention.max_mb = max_mb;
  return retention;
}

PruneOutcome PruneLogs(const std::string& log_folder, const std::string& record_folder,
                       const std::string& today, const LogRetention& retention) {
  PruneOutcome outcome;
  // An unparsable today ends the pass before any folder is opened.
  auto today_day = DayOfDate(today);
  if (!today_day) return outcome;
  const int folders[2] = {OpenFolder(log_folder), OpenFolder(record_folder)};
  std::vector<Candidate> files;
  if (folders[0] >= 0) Collect(folders[0], 0, LogDay, files);
  if (folders[1] >= 0) Collect(folders[1], 1, RecordDay, files);

  auto remove = [&](const Candidate& file) {
    if (::unlinkat(folders[file.folder], file.name.c_str(), 0) != 0) return false;
    ++outcome.removed;
    return true;
  };
  std::vector<Candidate> kept;
  for (const auto& file : files) {
    // Only days before today expire: with keep_days 90 and today N, day N-89 stays and N-90 goes.
    const bool expired = retention.keep_days > 0 && file.day < *today_day &&
                         *today_day - file.day >= retention.keep_days;
    // A file whose removal failed stays counted and can be tried again in the cap pass.
    if (!expired || !remove(file)) kept.push_back(file);
  }
  for (const auto& file : kept) outcome.bytes_left += file.size;

  if (retention.max_mb > 0) {
    // 64-bit arithmetic avoids int overflow; 1024 MB gives 1073741824 bytes.
    const uint64_t cap = static_cast<uint64_t>(retention.max_mb) * 1024 * 1024;
    // Oldest day first; a day's log before its records, records in their number order.
    std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
      // Files dated after today sort last.
      if (a.day != b.day) return a.day < b.day;
      if (a.folder != b.folder) return a.folder < b.folder;
      return a.name < b.name;
    });
    uint64_t today_bytes = 0;
    for (const auto& file : kept)
      if (file.day == *today_day) today_bytes += file.size;
    for (const auto& file : kept) {
      // A failed removal leaves the total unchanged and the loop moves on.
      if (outcome.bytes_left <= cap) break;
      if (file.day == *today_day) continue;
      if (remove(file)) outcome.bytes_left -= file.size;
    }
    // Counts today's files alone.
    outcome.today_over_cap = today_bytes > cap;
  }
  // Closed only after the last unlinkat that uses them.
  for (int fd : folders)
    if (fd >= 0) ::close(fd);
  return outcome;
}

}  // namespace gateway
