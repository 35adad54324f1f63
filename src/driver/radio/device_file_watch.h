// Watches the device files (TXT/基站.TXT, TXT/点菜机.TXT) for the running driver: reads
// them at start-up, and on every later check compares them with the device set in use and
// hands out what changed, station by station. It never touches the polling records: the
// station threads apply the changes they are given (TReadThread::ChangeDevices). One thread
// uses an object (the main thread).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/radio/device_changes.h"
#include "driver/radio/records.h"
#include "exchange/text_lines.h"

namespace driver {

class DeviceFileWatch {
 public:
  // `log` takes the error-log lines (GBK): unreadable files and unusable lines, each once
  // while it stays so.
  DeviceFileWatch(std::string exchange_folder, std::function<void(const std::string&)> log);

  // Start-up: the station records of the device files, which become the device set in
  // use. When either file cannot be read it is logged and there are no stations.
  std::vector<TMComDcj> Load();

  // Reads the files again (about once a second). A content that differs from the one in
  // use is taken once it reads the same at two checks in a row, since the gateway writes
  // the two files one after the other; it then becomes the set in use and its changes are
  // returned. Nothing when nothing changed yet, and when a file cannot be read (the
  // stations stay as they are).
  std::optional<DeviceChanges> Check();

  // The device set in use.
  const DeviceSet& devices() const { return devices_; }

 private:
  struct Contents {
    exchange::Lines stations;
    exchange::Lines handhelds;
    bool operator==(const Contents&) const = default;
  };
  std::optional<Contents> Read();
  // The records of `contents`; lines already reported for the set in use are not logged
  // again.
  std::vector<TMComDcj> Build(const Contents& contents);

  std::string folder_;
  std::function<void(const std::string&)> log_;
  Contents in_use_;
  std::optional<Contents> seen_;  // a new content seen once, waiting for the next check
  DeviceSet devices_;
  std::set<std::string> reported_;  // unusable lines of the content in use
  bool unreadable_reported_ = false;
};

}  // namespace driver
