/*
 * Keeps the download state of one simulated handheld and reports what it stored. OnFrame turns
 * downloading_ on at the notice and off at the end. OnBroadcast stores records only while it is
 * on, and it sets current_. The next poll answers current_ with an ack, a resend request or a
 * plain poll. The stored records, keyed by content code, feed StoredFile, DumpStored and
 * StoredSummary.
 */
#include "sim_download.h"

#include <sys/stat.h>

#include <cstdio>

#include "driver/download/download_contents.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace handheldsim {

using namespace driver;

namespace {

// The content table is looked up at code - 1. A code the table lacks gets a made-up name such as
// content12.
std::string ContentName(int code) {
  const DownloadContent* content = ContentAt(code - 1);
  return content == nullptr ? "content" + std::to_string(code) : std::string(content->name);
}

}  // namespace

bool DumpStored(const std::string& dir, uint8_t address, const SimDownload& download) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", address);
  const std::string folder = exchange::JoinPath(dir, number);
  ::mkdir(dir.c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
  bool ok = true;
  // ok is evaluated after the write, so one failed file does not stop the remaining contents from
  // being written.
  for (const auto& [code, records] : download.stored())
    ok = exchange::WriteLines(exchange::JoinPath(folder, exchange::DataFileName(ContentName(code))),
                              records) &&
         ok;
  return ok;
}

std::string SimDownload::StoredFile(int code) const {
  auto it = stored_.find(code);
  return it == stored_.end() ? std::string() : exchange::JoinLines(it->second);
}

std::vector<std::string> StoredSummary(const SimDownload& download, size_t shown) {
  std::vector<std::string> lines;
  for (const auto& [code, records] : download.stored()) {
    lines.push_back(ContentName(code) + " (code " + std::to_string(code) +
                    "): " + std::to_string(records.size()) + " records");
    for (size_t i = 0; i < records.size() && i < shown; ++i)
      lines.push_back("    |" + exchange::ToUtf8(records[i]) + "|");
  }
  return lines;
}

int DownloadCount(uint8_t low, uint8_t high) {
  // For example, low 6 and high 2 give (2-1)*200 + (6-1) = 205. A zero byte gives a negative part,
  // which OnBroadcast then rejects.
  return (high - 1) * 200 + (low - 1);
}

void SimDownload::SetSilent(double seconds) {
  always_silent_ = seconds < 0;
  silent_until_ = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
}

bool SimDownload::Silent() const {
  return always_silent_ || std::chrono::steady_clock::now() < silent_until_;
}

std::optional<std::vector<Bytes>> SimDownload::OnFrame(uint8_t address, const ParsedFrame& frame) {
  // A control frame carries only the frame-end byte as its payload.
  const bool control = frame.payload == Bytes(1, static_cast<char>(kFrameEnd));
  const Bytes ack = ControlFrame(address, kCodeAck);
  if (control && frame.code == kCodeDownloadNotice) {
    ++notices_;
    downloading_ = true;
    current_ = Current::kNone;
    return std::vector<Bytes>{ack};
  }
  // An end frame that arrives outside a download falls through and gets no answer.
  if (control && frame.code == kCodeDownloadEnd && downloading_) {
    ++ends_;
    downloading_ = false;
    return std::vector<Bytes>{ack};
  }
  if (frame.code == kNoCode && downloading_) {
    // Asked whether the record arrived: yes, "send it again", or nothing to say.
    if (current_ == Current::kHeard) return std::vector<Bytes>{ack};
    if (current_ == Current::kDamaged)
      return std::vector<Bytes>{ControlFrame(address, kCodeResend)};
    return std::vector<Bytes>{ControlFrame(address, kCodePoll)};
  }
  return std::nullopt;
}

void SimDownload::OnBroadcast(const ParsedFrame& frame) {
  if (!downloading_ || Silent()) return;
  const Bytes& payload = frame.payload;
  if (payload.size() < 4) return;
  // A damaged record is neither stored nor counted in records_. The next poll asks for it again.
  if (damage_ > 0) {
    --damage_;
    ++damaged_;
    current_ = Current::kDamaged;
    return;
  }
  const int total =
      DownloadCount(static_cast<uint8_t>(payload[0]), static_cast<uint8_t>(payload[1]));
  const int number =
      DownloadCount(static_cast<uint8_t>(payload[2]), static_cast<uint8_t>(payload[3]));
  if (total < 1 || number < 1 || number > total) return;
  // operator[] creates an empty list the first time a content code is seen.
  std::vector<Bytes>& records = stored_[frame.code];
  if (number == 1) records.clear();  // a new download of the content replaces the old list
  // The list is sized to the announced total, so records can arrive in any order and missing ones
  // stay empty.
  records.resize(static_cast<size_t>(total));
  records[static_cast<size_t>(number - 1)] = payload.substr(4);
  ++records_;
  current_ = Current::kHeard;
}

}  // namespace handheldsim
