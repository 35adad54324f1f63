// Keeps the days before today of the gateway's log gzipped: Log/ErrorLog<yyyy-MM-dd>.TXT of
// an earlier day becomes Log/ErrorLog<yyyy-MM-dd>.TXT.gz, a gzip file as logrotate makes
// them (zcat gives the day's bytes back), about a tenth of the size at a busy site.
#pragma once

#include <atomic>
#include <string>

namespace gateway {

struct CompressionOutcome {
  int compressed = 0;         // days compressed by this pass
  int leftovers_removed = 0;  // temporaries of an interrupted pass removed
  std::string failure;        // "<file>: <reason>" (GBK) of a day that could not be
                              // compressed and stays raw; empty when none failed
};

// One pass over `log_folder` for the day `today` ("yyyy-MM-dd", local): each raw day before
// today is written to a temporary .ErrorLog<yyyy-MM-dd>.TXT.gz.tmp beside it (created with
// O_EXCL|O_NOFOLLOW and locked while written), flushed to the disk, renamed to its .gz, and
// only then is the raw file removed: a crash leaves the raw day or the whole .gz, never a
// part under the final name. A temporary that nobody holds locked is a crash's leftover
// and goes first. When the day's .gz is there already, the raw file's lines are added to
// it (as a second gzip member), unless they are those the .gz holds (a pass cut short
// between its rename and its removal). `stop` is looked at between days. A folder that
// is a symbolic link or another user's is left alone. Takes seconds for a busy day: run
// it off the threads that serve requests. Never throws.
CompressionOutcome CompressOldLogs(const std::string& log_folder, const std::string& today,
                                   const std::atomic<bool>& stop);

}  // namespace gateway
