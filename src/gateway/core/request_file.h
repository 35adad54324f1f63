// A request file TXT/T<n>.TXT as a slot worker takes it: its lines, when the driver wrote
// it (the driver writes the file through a rename just before it announces it, so the
// file's modification time is when the request was announced), and what tells this file
// apart from a later one on the same slot. The rule that decides whether a request can
// still be answered inside the driver's wait lives here too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "exchange/safe_file.h"
#include "exchange/text_lines.h"

namespace gateway {

// One file version on disk: the same file name holds another request once any differs.
struct RequestFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  off_t size = 0;
  bool operator==(const RequestFileStamp&) const = default;
};

struct RequestFile {
  exchange::Lines lines;
  std::chrono::system_clock::time_point written;  // the file's modification time
  RequestFileStamp stamp;
};

// Reads the request file at `path` (the rules of ReadExchangeLines). When the driver
// replaces the file during the read, the read is repeated, so lines and stamp always
// belong to one version.
exchange::FileRead ReadRequestFile(const std::string& path, RequestFile& file);

// How long the driver waits for the reply to a request it announced.
inline constexpr std::chrono::milliseconds kDriverReplyWait{20000};
// A command makes at most this many POS calls (an order on a free table opens it first).
inline constexpr int kPosCallsPerCommand = 2;
// Left of the driver's wait for what a command does besides its POS calls: its database
// statements, the reply file and the message back.
inline constexpr std::chrono::milliseconds kReplyMargin{3000};

// The oldest a request may be when its command starts, so that its POS calls (each
// `pos_deadline` at most) and the margin still end inside the driver's wait.
std::chrono::milliseconds LatestStartAge(std::chrono::milliseconds pos_deadline);

// True when a request written at `written` can no longer be answered in time if its
// command starts at `now`. A file time ahead of `now` (the clock was set back) counts as
// fresh: the request is carried out, as it always was.
bool TooOldToStart(std::chrono::system_clock::time_point written,
                   std::chrono::system_clock::time_point now,
                   std::chrono::milliseconds pos_deadline);

}  // namespace gateway
