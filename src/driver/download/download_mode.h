// The download mode of a station's thread in the running driver: select the station's port,
// await the gateway's go-ahead, run the download, and put the wait time and the window's
// controls back, whatever happened. The other stations keep polling meanwhile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/download/download_engine.h"
#include "driver/radio/records.h"

namespace driver {

struct DownloadModeContext {
  std::string exchange_folder;
  // AwaitGoAhead: true when the gateway echoed the go-ahead in time. It is given a test
  // that tells it to stop waiting (the operator stopped the download).
  std::function<bool(const std::function<bool()>& stopped)> await_go_ahead;
  std::function<void(const std::string& text)> log_error;  // GBK error-log entry
};

// The status (GBK) of every chosen handheld when the gateway never gave the go-ahead.
std::string NoGoAheadText();

void RunDownloadMode(const TMComDcj& station, PortLayer& layer, DownloadState& state,
                     DownloadObserver& observer, const DownloadModeContext& context);

}  // namespace driver
