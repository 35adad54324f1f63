// What changed between two readings of the device files, station by station: a station
// added, a station removed, or the handhelds of a station changed. The comparison works on
// plain lists taken from the files, apart from the polling records, so that it can run on
// any thread; whoever owns a station's records applies that station's change between two
// polling steps.
#pragma once

#include <string>
#include <vector>

#include "driver/radio/records.h"

namespace driver {

// One station as the device files list it: its id (the channel), its port name and its
// handheld numbers as listed ("001"), in file order.
struct StationEntry {
  std::string id;
  std::string port;
  std::vector<std::string> handhelds;
};
using DeviceSet = std::vector<StationEntry>;

// The device set of station records (their ids, ports and handheld numbers).
DeviceSet DeviceSetOf(const std::vector<TMComDcj>& ports);

// True when `record` is the station of `id` and `port` (both without regard to case, as the
// driver compares station ids and port names).
bool IsStation(const TMComDcj& record, const std::string& id, const std::string& port);

struct StationChange {
  enum class Kind { kAdded, kRemoved, kHandhelds };
  Kind kind = Kind::kAdded;
  std::string id;
  std::string port;
  // The station's handhelds after the change (empty for a removed station).
  std::vector<std::string> handhelds;
  // kAdded: the station's place in the new station order.
  size_t position = 0;

  bool operator==(const StationChange&) const = default;
};

using DeviceChanges = std::vector<StationChange>;

// The changes that turn `before` into `after`: the removed stations first (so that a port
// moved to another channel is free again before it is opened anew), then the stations
// whose handhelds changed, then the added ones in their new order. A station is the same
// when its id and port are; a listed twice station pairs off in order. Empty when nothing
// changed.
DeviceChanges CompareDeviceSets(const DeviceSet& before, const DeviceSet& after);

// One line for the error log (GBK): "基站COM2(信道2)已加入, 手持机: 003,004" and the like.
std::string DescribeChange(const StationChange& change);

}  // namespace driver
