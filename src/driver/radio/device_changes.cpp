/*
 * Turns station records into plain device sets, compares two such sets station by station, and
 * words each resulting change for the error log. DeviceSetOf copies ids, ports and handheld
 * numbers out of the records; CompareDeviceSets pairs the stations of two sets by case-insensitive
 * id and port and lists removals, handheld changes and additions in that order; DescribeChange
 * builds the GBK line for one change.
 */
#include "driver/radio/device_changes.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace driver {

DeviceSet DeviceSetOf(const std::vector<TMComDcj>& ports) {
  DeviceSet set;
  for (const TMComDcj& port : ports) {
    StationEntry entry{port.StationId, port.PortName, {}};
    for (const TDcjXx& handheld : port.Handhelds) entry.handhelds.push_back(handheld.Number);
    set.push_back(std::move(entry));
  }
  return set;
}

bool IsStation(const TMComDcj& record, const std::string& id, const std::string& port) {
  return exchange::EqualsNoCase(record.StationId, id) &&
         exchange::EqualsNoCase(record.PortName, port);
}

// Each station of `after` takes the first still unpaired matching station of `before`, so a
// station listed twice in both pairs first with first and second with second, and a third copy in
// `after` comes out as kAdded.
DeviceChanges CompareDeviceSets(const DeviceSet& before, const DeviceSet& after) {
  auto same = [](const StationEntry& a, const StationEntry& b) {
    return exchange::EqualsNoCase(a.id, b.id) && exchange::EqualsNoCase(a.port, b.port);
  };
  // partner[i]: the station of `before` that station i of `after` continues, or none.
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> partner(after.size(), kNone);
  std::vector<bool> kept(before.size(), false);
  for (size_t i = 0; i < after.size(); ++i) {
    for (size_t j = 0; j < before.size(); ++j) {
      if (kept[j] || !same(after[i], before[j])) continue;
      partner[i] = j;
      kept[j] = true;
      break;
    }
  }
  DeviceChanges changes;
  for (size_t j = 0; j < before.size(); ++j)
    if (!kept[j])
      changes.push_back({StationChange::Kind::kRemoved, before[j].id, before[j].port, {}, 0});
  // Handheld lists compare as ordered string vectors: the same numbers in another order, or "1"
  // against "001", count as a change.
  for (size_t i = 0; i < after.size(); ++i)
    if (partner[i] != kNone && after[i].handhelds != before[partner[i]].handhelds)
      changes.push_back(
          {StationChange::Kind::kHandhelds, after[i].id, after[i].port, after[i].handhelds, 0});
  // `position` is the station's index in `after`, counting every station of the new order, kept
  // ones included.
  for (size_t i = 0; i < after.size(); ++i)
    if (partner[i] == kNone)
      changes.push_back(
          {StationChange::Kind::kAdded, after[i].id, after[i].port, after[i].handhelds, i});
  return changes;
}

std::string DescribeChange(const StationChange& change) {
  std::string numbers;
  for (const std::string& number : change.handhelds)
    numbers += (numbers.empty() ? "" : ",") + exchange::Trim(number);
  // An empty handheld list prints a fixed word instead of nothing.
  if (numbers.empty()) numbers = exchange::G("无");
  const std::string station =
      exchange::G("基站") + change.port + exchange::G("(信道") + change.id + ")";
  switch (change.kind) {
    case StationChange::Kind::kAdded:
      return station + exchange::G("已加入, 手持机: ") + numbers;
    case StationChange::Kind::kRemoved:
      return station + exchange::G("已移除, 端口已关闭");
    case StationChange::Kind::kHandhelds:
      break;
  }
  return station + exchange::G("的手持机改为: ") + numbers;
}

}  // namespace driver
