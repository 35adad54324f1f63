// Changes of the device files applied by a StationThread to its own station between two
// polling steps: its handhelds replaced, or the station removed (its port closed and the
// thread ended). Whatever the other stations do goes on undisturbed, and a station that stays
// keeps its port and the records of the handhelds that stay.
#include <algorithm>

#include "driver/radio/station_thread.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

constexpr const char* kUnit = " U_LessThread--";

}  // namespace

bool StationThread::ApplyDeviceChanges() {
  std::vector<StationChange> changes;
  std::shared_ptr<StationRetirement> retirement;
  {
    std::lock_guard lock(inbox_mutex_);
    if (changes_.empty() && !retirement_) return false;
    changes.swap(changes_);
    retirement = std::move(retirement_);
  }
  for (const StationChange& change : changes) {
    ChangeHandhelds(station_, change.handhelds);
    if (hooks_.log_error) hooks_.log_error(DescribeChange(change) + kUnit + "5");
  }
  if (retirement) CloseForRetirement(*retirement);
  Publish();
  if (hooks_.stations_changed) hooks_.stations_changed();
  if (hooks_.refresh) hooks_.refresh();
  if (retirement) ended_ = true;  // the thread ends after this step
  return true;
}

void StationThread::CloseForRetirement(StationRetirement& retirement) {
  layer_.ClosePort(station_);
  retirement.departed = std::move(station_.Handhelds);
  station_.Handhelds.clear();
  if (hooks_.log_error) hooks_.log_error(DescribeChange(retirement.removal) + kUnit + "4");
  // The stations added with this change open their ports from now on.
  retirement.closed.set_value();
}

void StationThread::ChangeHandhelds(TMComDcj& port, const std::vector<std::string>& numbers) {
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

void StationThread::RestartPort(TMComDcj& port) {
  port.Current = 0;
  ResumePolling(port);
}

}  // namespace driver
