// The last request the gateway carried out for each handheld of each slot, with the reply it
// wrote, kept in a file of the site folder so that it outlives the driver and the
// gateway.
//
// The driver answers a handheld's repeat from its own memory (the same code and data within
// 30 s; an order, a bill or a set meal within 600 s while its reply is not acknowledged), so
// the gateway never sees it. A driver that was killed and relaunched has lost that memory:
// it announces the repeat as a new request, and an order would be booked twice. The gateway
// recognises such a repeat here, by the same rules, and only when a different driver run
// announced it: the driver that announced the original still rules over its own repeats.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "exchange/text_lines.h"

namespace gateway {

// The name of the file in the site folder.
inline constexpr char kRecentRepliesFile[] = "RecentReplies.dat";

// How long the driver takes the same request from a handheld as a repeat, by the request's
// header (its four-character command name): 600 s for an order (DC), a bill (LSC) and a set
// meal (TC), 30 s for the other commands it checks, none for the login (DL), the password
// change (XGMM), the power-on (KJ) and the message to the front desk (DX), which it never
// answers from its memory.
std::optional<std::chrono::milliseconds> RepeatWindow(std::string_view header);

class RecentReplies {
 public:
  using Clock = std::chrono::system_clock;

  // The entries beyond this are dropped, oldest first (8 slots of 240 handhelds fit).
  static constexpr size_t kMaxEntries = 2048;
  // A request and reply larger than this together is not remembered (the longest reply
  // a handheld can show is 254 screens of 50 bytes).
  static constexpr size_t kMaxEntryBytes = 32 * 1024;
  // The file stays below this: the oldest entries beyond it are dropped.
  static constexpr size_t kMaxFileBytes = 4 * 1024 * 1024;

  // `path` is the file in the site folder; nothing is read before Load.
  explicit RecentReplies(std::string path);
  RecentReplies(const RecentReplies&) = delete;
  RecentReplies& operator=(const RecentReplies&) = delete;

  // Reads the file. A missing file is an empty memory; an unreadable or damaged one is
  // dropped whole and its problem returned (GBK, for the log); "" otherwise.
  std::string Load();

  // What to do with `request` (its lines, the first the header), announced on `slot` at
  // `written` by driver run `driver_run`: the remembered reply when it is a repeat of the
  // remembered request inside its window and a different driver run announced the original
  // (that run is gone with its memory), nullopt when it is to be carried out. A request
  // that is not the remembered one ends the memory of that handheld, as it ends the
  // driver's. An empty `driver_run` (unknown) never gets a reply from here. Thread-safe.
  std::optional<exchange::Lines> Replay(int slot, const exchange::Lines& request,
                                        Clock::time_point written, const std::string& driver_run);

  // Remembers `reply` to `request`, carried out for driver run `driver_run`, in place of the
  // handheld's previous one, and saves the file. Requests whose commands are never taken as
  // repeats are ignored. Thread-safe.
  void Remember(int slot, const exchange::Lines& request, const exchange::Lines& reply,
                Clock::time_point written, const std::string& driver_run);

  // The reason (GBK) the last save failed, "" when it succeeded; taken once.
  std::string TakeSaveProblem();

 private:
  struct Entry {
    exchange::Lines request;
    exchange::Lines reply;
    int64_t written_ms = 0;  // when the request was announced, ms since the epoch
    std::string driver_run;
  };
  using Key = std::pair<int, std::string>;  // slot, handheld number

  // Drops entries no window can reach any more, then the oldest beyond kMaxEntries or
  // kMaxFileBytes, and writes the file. Called with mutex_ held.
  void Save(int64_t now_ms);

  const std::string path_;
  std::mutex mutex_;
  std::map<Key, Entry> entries_;  // guarded by mutex_
  std::string save_problem_;      // guarded by mutex_
};

}  // namespace gateway
