// The download state shared by the window (which starts and stops a download) and the
// thread of the chosen station (which runs it): the download flag, the chosen contents and
// handhelds, which handhelds take part still, and the record being sent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "driver/download/download_contents.h"

namespace driver {

class TReadThread;

class DownloadState {
 public:
  // Set while the operator has a download going; every step of the download checks it.
  bool flag() const { return flag_.load(); }
  // StopDownload: clears the flag; a pause under way ends at once.
  void Stop();
  // Sets the flag (the start of a download).
  void Raise();
  // Waits `ms` milliseconds, less when the flag is cleared meanwhile. False when cleared.
  bool Pause(double ms);
  // The station thread runs the download (the window's button shows "stop").
  bool active() const { return active_.load(); }
  void set_active(bool active) { active_ = active; }

  // Set before the start, then used by the downloading station thread alone.
  ContentFlags contents{};
  std::vector<int> handhelds;   // chosen handheld numbers, in the order chosen
  std::vector<char> connected;  // one per chosen handheld
  std::string port;             // the station port of the download
  int record_count = 0;         // records of the content being sent
  int record_number = 0;        // the record being sent, from 1

 private:
  std::atomic<bool> flag_{false};
  std::atomic<bool> active_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

// What the operator chose for a download.
struct DownloadChoice {
  std::vector<int> handhelds;
  ContentFlags contents{};
  std::string port;
  std::string exchange_folder;  // where the data files lie
};

// StartDownload. With a test running, no handheld or no content chosen, a chosen
// content's data file missing, or a chosen content that cannot go on the air
// (UnsendableContents), nothing starts and the operator message (GBK) is returned.
// With a download under way it is stopped instead (StopDownload) and the result is empty.
// Otherwise the state is set, the flag raised and, when `thread` is given, the chosen
// station's mode set to downloading and a pause of polling ended; the result is empty.
std::string StartDownload(DownloadState& state, const DownloadChoice& choice, TReadThread* thread);

}  // namespace driver
