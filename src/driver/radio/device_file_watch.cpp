/*
 * Reads the two device files, turns their lines into station records, and adopts a new content
 * only once it is stable. Read reports an unreadable file once until reading works again; Build
 * logs each unusable line once per content in use; Load installs the first set; Check takes a new
 * content only when two calls in a row read it the same, then returns its station changes against
 * the set in use.
 */
#include "driver/radio/device_file_watch.h"

#include "driver/radio/station_lists.h"
#include "exchange/gbk.h"

namespace driver {

DeviceFileWatch::DeviceFileWatch(std::string exchange_folder,
                                 std::function<void(const std::string&)> log)
    : folder_(std::move(exchange_folder)), log_(std::move(log)) {}

std::optional<DeviceFileWatch::Contents> DeviceFileWatch::Read() {
  Contents contents;
  std::string unreadable;
  if (!ReadDeviceFiles(folder_, contents.stations, contents.handhelds, &unreadable)) {
    // Logged once until the files can be read again, not at every check.
    if (!unreadable_reported_ && log_)
      // File names are UTF-8 on disk; the log is GBK.
      log_(exchange::G("设备文件不能读取: ") + exchange::ToGbk(unreadable) + " U_Main--1");
    unreadable_reported_ = true;
    return std::nullopt;
  }
  unreadable_reported_ = false;
  return contents;
}

std::vector<TMComDcj> DeviceFileWatch::Build(const Contents& contents) {
  std::set<std::string> reported;
  std::vector<TMComDcj> ports =
      BuildStations(contents.stations, contents.handhelds, [&](const std::string& text) {
        // A line is logged when first met in this build and absent from the previous build's set;
        // reported_ is then replaced, so a line that disappears and later returns is logged again.
        if (reported.insert(text).second && !reported_.count(text) && log_) log_(text);
      });
  reported_ = std::move(reported);
  return ports;
}

std::vector<TMComDcj> DeviceFileWatch::Load() {
  std::optional<Contents> contents = Read();
  if (!contents) return {};
  in_use_ = *contents;
  std::vector<TMComDcj> ports = Build(in_use_);
  devices_ = DeviceSetOf(ports);
  return ports;
}

std::optional<DeviceChanges> DeviceFileWatch::Check() {
  std::optional<Contents> contents = Read();
  // An unreadable or unchanged reading resets seen_, so the two matching readings must come at
  // consecutive checks.
  if (!contents || *contents == in_use_) {
    seen_.reset();
    return std::nullopt;
  }
  if (!seen_ || !(*seen_ == *contents)) {
    seen_ = std::move(contents);
    return std::nullopt;
  }
  seen_.reset();
  in_use_ = *contents;
  DeviceSet devices = DeviceSetOf(Build(in_use_));
  DeviceChanges changes = CompareDeviceSets(devices_, devices);
  devices_ = std::move(devices);
  if (changes.empty()) return std::nullopt;
  return changes;
}

}  // namespace driver
