// Changes of the device files applied by TReadThread between two polling steps, station by
// station: whatever the thread was doing on another station goes on undisturbed, and a
// station that stays keeps its port and the records of the handhelds that stay.
#include <algorithm>

#include "driver/radio/read_thread.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

constexpr const char* kUnit = " U_LessThread--";

}  // namespace

void TReadThread::ApplyDeviceChanges() {
  std::vector<DeviceChanges> pending;
  {
    std::lock_guard lock(inbox_mutex_);
    if (device_changes_.empty()) return;
    pending.swap(device_changes_);
  }
  for (const DeviceChanges& changes : pending) {
    // Handhelds of removed stations, so that one moved to another station keeps its login.
    std::vector<TDcjXx> departed;
    for (const StationChange& change : changes) {
      switch (change.kind) {
        case StationChange::Kind::kRemoved:
          RemoveStation(change, departed);
          break;
        case StationChange::Kind::kHandhelds:
          for (TMComDcj& port : ports_) {
            if (!IsStation(port, change.id, change.port)) continue;
            ChangeHandhelds(port, change.handhelds);
            if (hooks_.log_error) hooks_.log_error(DescribeChange(change) + kUnit + "5");
            break;
          }
          break;
        case StationChange::Kind::kAdded:
          AddStation(change, departed);
          break;
      }
    }
  }
  // Stations came or went: the next pass starts with the first.
  port_index_ = 0;
  if (hooks_.stations_changed) hooks_.stations_changed();
  if (hooks_.refresh) hooks_.refresh();
}

void TReadThread::RemoveStation(const StationChange& change, std::vector<TDcjXx>& departed) {
  auto found = std::find_if(ports_.begin(), ports_.end(), [&](const TMComDcj& port) {
    return IsStation(port, change.id, change.port);
  });
  if (found == ports_.end()) return;
  layer_.ClosePort(*found);
  for (TDcjXx& handheld : found->Handhelds) departed.push_back(std::move(handheld));
  ports_.erase(found);
  if (hooks_.log_error) hooks_.log_error(DescribeChange(change) + kUnit + "4");
}

void TReadThread::ChangeHandhelds(TMComDcj& port, const std::vector<std::string>& numbers) {
  const TDcjXx* served = port.Served();
  const std::string served_number = served ? served->Number : std::string();
  std::vector<TDcjXx> handhelds;
  for (const std::string& number : numbers) {
    auto kept = std::find_if(port.Handhelds.begin(), port.Handhelds.end(),
                             [&](const TDcjXx& handheld) { return handheld.Number == number; });
    if (kept != port.Handhelds.end()) {
      handhelds.push_back(std::move(*kept));
      port.Handhelds.erase(kept);
    } else {
      TDcjXx handheld;
      handheld.Number = number;
      handhelds.push_back(std::move(handheld));
    }
  }
  port.Handhelds = std::move(handhelds);
  // The handheld being served stays: its exchange goes on where it was.
  for (size_t i = 0; i < port.Handhelds.size(); ++i) {
    if (!served_number.empty() && port.Handhelds[i].Number == served_number) {
      port.Current = i;
      return;
    }
  }
  RestartPort(port);
}

void TReadThread::AddStation(const StationChange& change, std::vector<TDcjXx>& departed) {
  TMComDcj record;
  record.StationId = change.id;
  record.PortName = change.port;
  for (const std::string& number : change.handhelds) {
    TDcjXx handheld;
    handheld.Number = number;
    for (const TDcjXx& before : departed) {
      if (before.Number != number) continue;
      handheld.Operator = before.Operator;
      handheld.OperatorName = before.OperatorName;
      handheld.LoggedIn = before.LoggedIn;
      handheld.LoginTime = before.LoginTime;
      break;
    }
    record.Handhelds.push_back(std::move(handheld));
  }
  const size_t position = std::min(change.position, ports_.size());
  ports_.insert(ports_.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
  TMComDcj& port = ports_[position];
  // A port that cannot be opened is logged (and shown) by the port layer.
  layer_.OpenPort(port);
  if (hooks_.log_error)
    hooks_.log_error(DescribeChange(change) +
                     (port.Handle ? exchange::G(", 设备: ") + port.Handle->device() : "") + kUnit +
                     "6");
  RestartPort(port);
}

void TReadThread::RestartPort(TMComDcj& port) {
  port.Current = 0;
  ResumePolling(port);
}

}  // namespace driver
