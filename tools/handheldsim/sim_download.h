// The download side of a simulated handheld: it answers the download notice, stores the
// broadcast records of each content, tells the driver on poll whether it has the record
// just broadcast, and answers the download end. On command it is out of range (hears and
// says nothing) for a while or for good, or receives some records damaged.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/radio/frame.h"

namespace handheldsim {

class SimDownload {
 public:
  // Silent (out of range) for `seconds` from now; for good when `seconds` is negative.
  void SetSilent(double seconds);
  // The next `count` records it would store arrive damaged: it asks for them again.
  void DamageRecords(int count) { damage_ += count; }
  bool Silent() const;

  // A frame addressed to this handheld: the answers when it is download business (the
  // notice, the end, a poll during a download), nothing otherwise.
  std::optional<std::vector<driver::Bytes>> OnFrame(uint8_t address,
                                                    const driver::ParsedFrame& frame);
  // A valid broadcast record (address 0xFE); it is never answered.
  void OnBroadcast(const driver::ParsedFrame& frame);

  // Records stored per content code, each record as it arrived (GBK, the record width).
  const std::map<int, std::vector<driver::Bytes>>& stored() const { return stored_; }
  // The records of one content joined as the data file holds them (CR LF lines); empty
  // when none arrived.
  std::string StoredFile(int code) const;
  int notices() const { return notices_; }
  int ends() const { return ends_; }        // download end frames answered
  int damaged() const { return damaged_; }  // records that arrived damaged
  int records() const { return records_; }  // records stored, repeats included

 private:
  enum class Current { kNone, kHeard, kDamaged };

  bool always_silent_ = false;
  std::chrono::steady_clock::time_point silent_until_{};
  int damage_ = 0;
  bool downloading_ = false;
  Current current_ = Current::kNone;  // the last broadcast record
  std::map<int, std::vector<driver::Bytes>> stored_;
  int notices_ = 0;
  int ends_ = 0;
  int damaged_ = 0;
  int records_ = 0;
};

// Writes each content the handheld stored as DIR/HHH/<content>表.TXT, one record a line
// with CR LF, the form of the gateway's data files, so the two compare byte for byte.
// False when a file cannot be written.
bool DumpStored(const std::string& dir, uint8_t address, const SimDownload& download);

// What the handheld stored, in UTF-8: a line per content with its name and record count,
// followed by its first `shown` records.
std::vector<std::string> StoredSummary(const SimDownload& download, size_t shown);

// A download count from its two bytes: each part is one more than its base-200 digit.
int DownloadCount(uint8_t low, uint8_t high);

}  // namespace handheldsim
