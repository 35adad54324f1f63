/*
 * Remembers, per slot and handheld, the last checked request with its reply, so a repeat announced
 * by a relaunched driver gets the stored reply. Load fills the map from the file all or nothing.
 * Remember stores a carried-out request, and Replay decides whether a request is such a repeat.
 * Every change ends in Save, which prunes the map and rewrites the whole file; the map and save
 * problem are only touched under mutex_, which Save's callers hold.
 */
#include "gateway/core/recent_replies.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <vector>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/safe_file.h"

namespace gateway {
namespace {

using exchange::G;
using namespace std::chrono_literals;

// Also the age at which Save drops any entry, since no shorter window can still match it.
constexpr std::chrono::milliseconds kOrderWindow = 600s;
constexpr std::chrono::milliseconds kRequestWindow = 30s;
constexpr char kFileTitle[] = "KelmarHand recent replies 1";
// A file bigger than the gateway writes is not this one.
constexpr size_t kFileLimit = RecentReplies::kMaxFileBytes + RecentReplies::kMaxEntryBytes;

std::string CommandName(std::string_view header) {
  // Trimmed and upper-cased, so "dc  " equals "DC".
  return exchange::UpperAscii(exchange::Trim(exchange::Columns(header, 1, 4)));
}

// The handheld number of a request header (columns 6-8); "" when it has none.
std::string HandheldOf(const exchange::Lines& request) {
  if (request.empty()) return {};
  std::string number = exchange::Trim(exchange::Columns(request.front(), 6, 8));
  // A number with a space or tab inside counts as none, so the request is neither remembered nor
  // replayed.
  if (number.find_first_of(" \t") != std::string::npos) return {};
  return number;
}

int64_t MsOf(RecentReplies::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

size_t BytesOf(const exchange::Lines& lines) {
  size_t bytes = 0;
  // Two bytes per line for the CRLF Save writes.
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

bool ParseInt(std::string_view text, int64_t& value) {
  // The whole text must be the number: "" or "12x" fail, as does a value beyond int64_t.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<std::chrono::milliseconds> RepeatWindow(std::string_view header) {
  const std::string name = CommandName(header);
  // Names in neither list, DL, XGMM, KJ and DX among them, get no window.
  if (name == "DC" || name == "LSC" || name == "TC") return kOrderWindow;
  // The commands the driver translates and answers with reply screens.
  static const char* const kChecked[] = {"KXHZ", "LBKX", "THKX", "YDHZ", "THYD", "KHKH", "CT",
                                         "KT",   "HT",   "BT",   "XGTT", "GT",   "ZZCC", "ZZHC",
                                         "CPCC", "CPHC", "ZDCX", "JZ",   "ZLQR", "CPYQ", "KHYQ",
                                         "DJZD", "ZKMD", "DXFD", "CLCC", "GQLB"};
  for (const char* checked : kChecked)
    if (name == checked) return kRequestWindow;
  return std::nullopt;
}

RecentReplies::RecentReplies(std::string path) : path_(std::move(path)) {}

std::string RecentReplies::Load() {
  std::string content;
  // Read before the lock; entries_ is cleared under it, so any failure leaves an empty memory.
  const exchange::FileRead read =
      exchange::ReadRegularFile(path_, content, kFileLimit, /*follow_links=*/false);
  std::lock_guard lock(mutex_);
  entries_.clear();
  if (read == exchange::FileRead::kMissing) return {};
  const std::string problem = G("已执行请求记录文件") + G(path_) + G("无法使用,已忽略: ");
  if (read != exchange::FileRead::kOk) return problem + exchange::DescribeFileRead(read);

  const exchange::Lines lines = exchange::SplitLines(content);
  if (lines.empty() || lines.front() != kFileTitle) return problem + G("文件头不符");
  std::map<Key, Entry> entries;
  // The record line "3 012 5000 - 2 1" holds slot 3, handheld "012", time 5000 ms, no run, then
  // two request lines and one reply line, so at advances by 4.
  for (size_t at = 1; at < lines.size();) {
    // "<slot> <handheld> <written ms> <driver run> <request lines> <reply lines>", then the
    // lines themselves.
    std::istringstream fields(lines[at]);
    std::string slot_text, handheld, written_text, run, request_text, reply_text, rest;
    int64_t slot = 0, written = 0, request_count = 0, reply_count = 0;
    // Each count is bounded by lines.size() before they are added, so the sum cannot overflow; a
    // seventh field rejects the file.
    if (!(fields >> slot_text >> handheld >> written_text >> run >> request_text >> reply_text) ||
        (fields >> rest) || !ParseInt(slot_text, slot) || !ParseInt(written_text, written) ||
        !ParseInt(request_text, request_count) || !ParseInt(reply_text, reply_count) ||
        slot < exchange::kFirstSlot || slot > exchange::kLastSlot || request_count < 1 ||
        reply_count < 0 || static_cast<size_t>(request_count) > lines.size() ||
        static_cast<size_t>(reply_count) > lines.size() ||
        static_cast<size_t>(request_count + reply_count) > lines.size() - at - 1) {
      entries_.clear();
      return problem + G("第") + std::to_string(at + 1) + G("行格式错误");
    }
    Entry entry;
    entry.written_ms = written;
    entry.driver_run = run == "-" ? std::string() : run;
    auto first = lines.begin() + static_cast<ptrdiff_t>(at + 1);
    entry.request.assign(first, first + request_count);
    entry.reply.assign(first + request_count, first + request_count + reply_count);
    // The handheld field must be what HandheldOf derives, so the key matches Replay's lookup.
    if (HandheldOf(entry.request) != handheld) {
      entries_.clear();
      return problem + G("第") + std::to_string(at + 1) + G("行机号不符");
    }
    // A later record for the same key wins.
    entries[{static_cast<int>(slot), handheld}] = std::move(entry);
    at += 1 + static_cast<size_t>(request_count + reply_count);
  }
  // Replaced only after every record passed.
  entries_ = std::move(entries);
  return {};
}

std::optional<exchange::Lines> RecentReplies::Replay(int slot, const exchange::Lines& request,
                                                     Clock::time_point written,
                                                     const std::string& driver_run) {
  const std::string handheld = HandheldOf(request);
  if (handheld.empty()) return std::nullopt;
  const std::string name = CommandName(request.front());
  // The driver keeps its memory over a login, a password change and a power-on.
  if (name == "DL" || name == "XGMM" || name == "KJ") return std::nullopt;

  std::lock_guard lock(mutex_);
  auto found = entries_.find({slot, handheld});
  if (found == entries_.end()) return std::nullopt;
  Entry& entry = found->second;
  if (entry.request != request) {
    // The handheld moved on: the driver forgets the previous request too.
    entries_.erase(found);
    Save(MsOf(Clock::now()));
    return std::nullopt;
  }
  const std::optional<std::chrono::milliseconds> window = RepeatWindow(name);
  const int64_t age = MsOf(written) - entry.written_ms;
  // A negative age (clock set back) or one past the window carries the request out and keeps the
  // entry.
  if (!window || age < 0 || age >= window->count()) return std::nullopt;
  if (driver_run.empty() || driver_run == entry.driver_run) return std::nullopt;
  // The reply goes to this driver now: its own check rules over what it announces next.
  // An order's window starts again with each repeat, as the driver's does.
  entry.driver_run = driver_run;
  // Only the order window restarts: a DC stored at 0 ms and replayed at 500000 ms stays repeatable
  // until 1100000 ms.
  if (*window == kOrderWindow) entry.written_ms = MsOf(written);
  // Copied before Save, which may erase this entry.
  exchange::Lines reply = entry.reply;
  Save(MsOf(Clock::now()));
  return reply;
}

void RecentReplies::Remember(int slot, const exchange::Lines& request, const exchange::Lines& reply,
                             Clock::time_point written, const std::string& driver_run) {
  const std::string handheld = HandheldOf(request);
  if (handheld.empty() || !RepeatWindow(request.front())) return;
  std::lock_guard lock(mutex_);
  // The previous entry is erased so an older reply cannot be replayed.
  if (BytesOf(request) + BytesOf(reply) > kMaxEntryBytes) {
    entries_.erase({slot, handheld});
  } else {
    entries_[{slot, handheld}] = Entry{request, reply, MsOf(written), driver_run};
  }
  Save(MsOf(Clock::now()));
}

std::string RecentReplies::TakeSaveProblem() {
  std::lock_guard lock(mutex_);
  // Leaves "" behind, so each failure is reported once.
  return std::exchange(save_problem_, std::string());
}

void RecentReplies::Save(int64_t now_ms) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now_ms - it->second.written_ms >= kOrderWindow.count())
      it = entries_.erase(it);
    else
      ++it;
  }
  auto record = [](const Key& key, const Entry& entry) {
    std::string text =
        std::to_string(key.first) + " " + key.second + " " + std::to_string(entry.written_ms) +
        " " + (entry.driver_run.empty() ? std::string("-") : entry.driver_run) + " " +
        std::to_string(entry.request.size()) + " " + std::to_string(entry.reply.size()) + "\r\n";
    for (const std::string& line : entry.request) text += line + "\r\n";
    for (const std::string& line : entry.reply) text += line + "\r\n";
    return text;
  };
  std::string data;
  // Rebuilt after each drop until both limits fit; an empty map leaves only the title, so the loop
  // ends.
  for (;;) {
    data = std::string(kFileTitle) + "\r\n";
    for (const auto& [key, entry] : entries_) data += record(key, entry);
    if (entries_.size() <= kMaxEntries && data.size() <= kMaxFileBytes) break;
    entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
      return a.second.written_ms < b.second.written_ms;
    }));
  }
  // Each save overwrites save_problem_, so only the latest outcome is kept; errno is read right
  // after the failed call.
  if (exchange::ReplaceFile(path_, data, 0600))
    save_problem_.clear();
  else
    save_problem_ = G("写入已执行请求记录失败：") + exchange::DescribeFileWrite(path_, errno);
}

}  // namespace gateway
