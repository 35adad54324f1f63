/*
 * Runs the driver's polling as one StationThread per base station, kept in `stations_` in file
 * order, plus `retired_` for removed stations whose threads are still ending. All of these, the
 * mode's port and `views_` (each station's last published handheld states, keyed by its thread
 * object) are guarded by `mutex_`. Messages, logins and device changes from any thread are fanned
 * out to the station threads under that lock. The expected order is: construct (opens the ports),
 * Resume (starts the threads), Stop (joins them), ClosePorts; the destructor does the last two
 * itself.
 */
#include "driver/radio/read_thread.h"

#include <algorithm>

#include "driver/radio/clock.h"
#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

constexpr const char* kUnit = "U_LessThread";

// Copies each handheld's number, operator name and login flag ('1' counts as logged in) in list
// order, so the monitor has rows before a thread first publishes.
std::vector<HandheldState> StatesOf(const TMComDcj& station) {
  std::vector<HandheldState> states;
  for (const TDcjXx& handheld : station.Handhelds)
    states.push_back({handheld.Number, handheld.OperatorName, handheld.LoggedIn == '1'});
  return states;
}

}  // namespace

TReadThread::TReadThread(std::vector<TMComDcj> ports, PortLayer& layer, RadioHooks& hooks)
    : layer_(layer), hooks_(hooks) {
  for (TMComDcj& port : ports) {
    auto station = std::make_unique<StationThread>(std::move(port), *this, layer_, hooks_);
    // Ports are opened here, on the constructing thread, before any station thread exists; Views
    // is seeded right after so each station shows at once.
    station->Open();
    views_[station.get()] = StatesOf(station->record());
    stations_.push_back(std::move(station));
  }
}

TReadThread::~TReadThread() {
  Stop();
  ClosePorts();
}

void TReadThread::Resume(TranslatorFactory make_translator) {
  std::lock_guard lock(mutex_);
  // Only the first Resume does anything: a second call, or one after Stop, keeps the first factory
  // and starts no thread twice.
  if (running_ || stopped_) return;
  running_ = true;
  make_translator_ = std::move(make_translator);
  for (const std::unique_ptr<StationThread>& station : stations_) StartThread(*station);
}

void TReadThread::StartThread(StationThread& station) {
  // Without a factory, the station is started with no translation (nullptr).
  station.Start(make_translator_ ? make_translator_(station.queue()) : nullptr);
}

void TReadThread::Stop() {
  // The pointers are gathered under the lock, but stopping and joining happen outside it: station
  // threads call back into methods that take `mutex_` (Publish, ShareLogin, EndMode), so joining
  // while holding it could block for good. Retired stations are joined too.
  std::vector<StationThread*> all;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto* list : {&stations_, &retired_})
      for (const std::unique_ptr<StationThread>& station : *list) all.push_back(station.get());
  }
  // Every thread is told first, so that they end side by side.
  for (StationThread* station : all) station->RequestStop();
  for (StationThread* station : all) station->Join();
}

void TReadThread::ClosePorts() {
  std::lock_guard lock(mutex_);
  for (auto* list : {&stations_, &retired_})
    for (const std::unique_ptr<StationThread>& station : *list) layer_.ClosePort(station->record());
}

void TReadThread::SetMode(Mode mode, const std::string& port) {
  std::lock_guard lock(mutex_);
  mode_port_ = port;
  mode_ = mode;
}

void TReadThread::SetMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

TReadThread::Mode TReadThread::ModeOf(const std::string& port) const {
  // The fast path reads the atomic alone; the port comparison needs the lock because `mode_port_`
  // is a string.
  if (mode_.load() == kPolling) return kPolling;
  std::lock_guard lock(mutex_);
  return exchange::EqualsNoCase(port, mode_port_) ? mode() : kPolling;
}

void TReadThread::EndMode(const std::string& port, Mode mode) {
  if (mode == kPolling) return;
  std::lock_guard lock(mutex_);
  // The reset only happens while the mode still equals the one that ended and the port is still
  // the chosen one. Example: a download (2) ends after the window has already set a test (1); the
  // compare fails and the test stays.
  int expected = mode;
  if (exchange::EqualsNoCase(port, mode_port_)) mode_.compare_exchange_strong(expected, kPolling);
}

void TReadThread::SetPaused(const std::string& port, bool paused) {
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<StationThread>& station : stations_)
    if (exchange::EqualsNoCase(station->port_name(), port)) station->SetPaused(paused);
}

void TReadThread::SetPaused(bool paused) {
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<StationThread>& station : stations_) station->SetPaused(paused);
}

bool TReadThread::paused() const {
  std::lock_guard lock(mutex_);
  // With no stations at all, this is false.
  return std::any_of(
      stations_.begin(), stations_.end(),
      [](const std::unique_ptr<StationThread>& station) { return station->paused(); });
}

void TReadThread::Post(const exchange::LinkMessage& message) {
  std::lock_guard lock(mutex_);
  if (message.msg == exchange::kThreadReply) {
    // Only COM1 to COM8 announce requests; a station listed twice on one port gets it on
    // each of its records, and each takes only a reply to its own header.
    if (message.lparam < 1 || message.lparam > 8) return;
    // Example: lParam 3 reaches every station whose port SlotOf maps to 3, which is COM3 by the
    // slot rule.
    for (const std::unique_ptr<StationThread>& station : stations_)
      if (SlotOf(station->port_name()) == message.lparam) station->queue().Post(message);
  } else if (message.msg == exchange::kThreadPing) {
    // The go-ahead only matters during a download, and only the station on the chosen port gets
    // it.
    if (mode_.load() != kDownloading) return;
    for (const std::unique_ptr<StationThread>& station : stations_)
      if (exchange::EqualsNoCase(station->port_name(), mode_port_)) station->queue().Post(message);
  }
}

void TReadThread::QueueMessage(const std::string& line) {
  // "sss ttt text": the sender in columns 1-3, the target handheld in 5-7, the text from 9.
  if (line.size() < 7 || AddressOf(exchange::Columns(line, 5, 7)) == 0) {
    if (hooks_.log_error)
      hooks_.log_error(exchange::G("消息行无效，已跳过: ") + line.substr(0, 40) + " " + kUnit +
                       "--3");
    return;
  }
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<StationThread>& station : stations_) station->QueueMessage(line);
}

void TReadThread::CountNetworkMessage(const std::string& text) {
  const uint8_t address = AddressOf(text.substr(0, 3));
  if (address == 0) return;
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<StationThread>& station : stations_)
    station->CountNetworkMessages(address, 1);
}

void TReadThread::SetLogin(const std::string& number, const std::string& operator_code,
                           const std::string& operator_name) {
  // The time is taken once, before the lock, so every station records the same login time.
  const double now = NowMs();
  std::lock_guard lock(mutex_);
  for (const std::unique_ptr<StationThread>& station : stations_)
    station->QueueLogin(number, operator_code, operator_name, now);
}

void TReadThread::ShareLogin(const StationThread& from, const std::string& number,
                             const std::string& operator_code, const std::string& operator_name,
                             double when) {
  std::lock_guard lock(mutex_);
  // The originating station is skipped because it already applied the login itself.
  for (const std::unique_ptr<StationThread>& station : stations_)
    if (station.get() != &from) station->QueueLogin(number, operator_code, operator_name, when);
}

// Callers hold `mutex_`. Both id and port must match, ignoring case, and the first match wins.
StationThread* TReadThread::Find(const std::string& id, const std::string& port) const {
  for (const std::unique_ptr<StationThread>& station : stations_)
    if (exchange::EqualsNoCase(station->station_id(), id) &&
        exchange::EqualsNoCase(station->port_name(), port))
      return station.get();
  return nullptr;
}

void TReadThread::ChangeDevices(DeviceChanges changes) {
  if (changes.empty()) return;
  std::lock_guard lock(mutex_);
  if (stopped_) return;  // a stopping driver starts nothing new
  // Ended removals are reaped on each change, so `retired_` does not keep growing.
  ReapRetired();
  // The stations removed by this change: those added with it open their ports after them.
  std::vector<std::shared_ptr<StationRetirement>> removed;
  for (StationChange& change : changes) {
    switch (change.kind) {
      case StationChange::Kind::kRemoved: {
        StationThread* station = Find(change.id, change.port);
        if (station == nullptr) break;
        auto retirement = std::make_shared<StationRetirement>();
        retirement->removal = change;
        station->Retire(retirement);
        removed.push_back(std::move(retirement));
        // The station is moved rather than destroyed because its thread is still running until it
        // has closed its port; its `views_` entry stays until it is reaped.
        auto found = std::find_if(
            stations_.begin(), stations_.end(),
            [station](const std::unique_ptr<StationThread>& s) { return s.get() == station; });
        retired_.push_back(std::move(*found));
        stations_.erase(found);
        break;
      }
      case StationChange::Kind::kHandhelds:
        if (StationThread* station = Find(change.id, change.port))
          station->ChangeHandhelds(std::move(change));
        break;
      case StationChange::Kind::kAdded: {
        TMComDcj record;
        record.StationId = change.id;
        record.PortName = change.port;
        for (const std::string& number : change.handhelds) {
          TDcjXx handheld;
          handheld.Number = number;
          record.Handhelds.push_back(std::move(handheld));
        }
        auto station = std::make_unique<StationThread>(std::move(record), *this, layer_, hooks_,
                                                       removed, DescribeChange(change));
        views_[station.get()] = StatesOf(station->record());
        StationThread& added = *station;
        // An out-of-range position appends: position 9 with 3 stations inserts at 3.
        const size_t position = std::min(change.position, stations_.size());
        stations_.insert(stations_.begin() + static_cast<std::ptrdiff_t>(position),
                         std::move(station));
        // Before Resume, the new station is left for Resume to start along with the rest.
        if (running_) StartThread(added);
        break;
      }
    }
  }
}

void TReadThread::ReapRetired() {
  for (auto it = retired_.begin(); it != retired_.end();) {
    // Only threads that have already ended are joined, so reaping never waits under the lock.
    if (!(*it)->ended()) {
      ++it;
      continue;
    }
    (*it)->Join();
    views_.erase(it->get());
    it = retired_.erase(it);
  }
}

std::vector<StationView> TReadThread::Views() const {
  std::lock_guard lock(mutex_);
  std::vector<StationView> views;
  for (const std::unique_ptr<StationThread>& station : stations_) {
    auto found = views_.find(station.get());
    // A station without a published entry shows no handhelds.
    views.push_back({station->port_name(),
                     found != views_.end() ? found->second : std::vector<HandheldState>{}});
  }
  return views;
}

void TReadThread::Publish(const StationThread& station, std::vector<HandheldState> handhelds) {
  std::lock_guard lock(mutex_);
  // Keyed by address, so a retired station may still publish; its entry goes when it is reaped.
  views_[&station] = std::move(handhelds);
}

std::vector<TMComDcj> TReadThread::ports() const {
  std::lock_guard lock(mutex_);
  std::vector<TMComDcj> records;
  // Each record is copied from its station. This is reliable only while no thread is changing
  // records.
  for (const std::unique_ptr<StationThread>& station : stations_)
    records.push_back(station->record());
  return records;
}

}  // namespace driver
