// The data download on the selected port: the search for the chosen handhelds, the
// contents record by record (each record broadcast, then every handheld asked whether it
// has it, and the record broadcast again until it has), the end frames, and the status of
// every chosen handheld. Runs on the polling thread while polling is paused.
#pragma once

#include <string>

#include "driver/download/download_contents.h"
#include "driver/download/download_observer.h"
#include "driver/download/download_state.h"
#include "driver/radio/port_layer.h"

namespace driver {

class DownloadEngine {
 public:
  static constexpr double kSearchMs = 25000;    // the search for the chosen handhelds
  static constexpr double kGoAheadMs = 5000;    // the gateway's go-ahead
  static constexpr double kAnswerWaitMs = 300;  // wait time while sending the contents
  static constexpr double kSettleMs = 100;      // before the end frames
  static constexpr int kNoticeTries = 3;        // download notice, per search pass
  static constexpr int kEndTries = 3;           // download end
  static constexpr int kRecordAttempts = 30;    // polls for one record and one handheld

  // Stages of UpdateStatus besides a content's index.
  static constexpr int kStageSearch = 0;
  static constexpr int kStageDone = 1;

  // The port layer must have the download's port selected.
  DownloadEngine(PortLayer& layer, DownloadState& state, DownloadObserver& observer,
                 std::string exchange_folder)
      : layer_(layer),
        state_(state),
        observer_(observer),
        exchange_folder_(std::move(exchange_folder)) {}

  // The engine's own waits (the search, the pauses after a record, the settling before the
  // end) multiplied by `scale`; 1 for the radio. For runs against simulated handhelds, which
  // need no air time. The answer allowance stays as it is.
  void set_time_scale(double scale) { scale_ = scale; }

  // RunDownload: search, contents, end. Leaves the wait time at kAnswerWaitMs once the
  // contents began; the caller restores the configured interval.
  void RunDownload();
  // Every chosen handheld shows `text` (GBK): the download ended before it began.
  void ShowAll(const std::string& text);

 private:
  bool Search();
  // False when the download stopped (the flag cleared, or nobody left).
  bool SendContent(const DownloadContent& content);
  void SendRecord(const DownloadContent& content, int r);
  bool PollConfirms(uint8_t address);
  void EndDownload();
  void UpdateStatus(size_t position, int stage, int r);
  bool AnyConnected() const;

  PortLayer& layer_;
  DownloadState& state_;
  DownloadObserver& observer_;
  std::string exchange_folder_;
  ContentFile file_;
  double scale_ = 1;
};

// The status text (GBK) for a stage: 0 the search, 1 the end, or a content's index.
std::string DownloadStatusText(bool flag, int stage, bool connected, int r, int count);

}  // namespace driver
