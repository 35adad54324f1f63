#include "driver/radio/station_thread.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "driver/radio/clock.h"
#include "driver/radio/read_thread.h"
#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

constexpr const char* kUnit = "U_LessThread";
constexpr double kLongestIdleWaitMs = 20;
// How often a station added while the driver runs looks whether it is to stop while it
// waits for the ports of the stations it replaces to close.
constexpr std::chrono::milliseconds kPredecessorCheck{20};

}  // namespace

StationThread::StationThread(TMComDcj station, TReadThread& owner, PortLayer& layer,
                             RadioHooks& hooks,
                             std::vector<std::shared_ptr<StationRetirement>> predecessors,
                             std::string added_text)
    : owner_(owner),
      layer_(layer),
      hooks_(hooks),
      port_name_(station.PortName),
      station_id_(station.StationId),
      station_(std::move(station)),
      predecessors_(std::move(predecessors)),
      added_text_(std::move(added_text)) {}

StationThread::~StationThread() {
  RequestStop();
  Join();
}

void StationThread::Open() {
  layer_.OpenPort(station_);
}

void StationThread::Start(std::unique_ptr<RequestTranslator> translator) {
  translator_ = std::move(translator);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void StationThread::RequestStop() {
  stop_ = true;
  queue_.Quit();
}

void StationThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void StationThread::QueueMessage(const std::string& line) {
  std::lock_guard lock(inbox_mutex_);
  inbox_.push_back(line);
}

void StationThread::CountNetworkMessages(uint8_t address, int count) {
  std::lock_guard lock(inbox_mutex_);
  int& pending = network_counts_[address];
  pending = std::min(pending + count, kMostPending);
}

void StationThread::QueueLogin(const std::string& number, const std::string& operator_code,
                               const std::string& operator_name, double when) {
  std::lock_guard lock(inbox_mutex_);
  logins_.push_back({number, operator_code, operator_name, when});
}

void StationThread::ChangeHandhelds(StationChange change) {
  std::lock_guard lock(inbox_mutex_);
  changes_.push_back(std::move(change));
}

void StationThread::Retire(std::shared_ptr<StationRetirement> retirement) {
  std::lock_guard lock(inbox_mutex_);
  retirement_ = std::move(retirement);
}

void StationThread::Run() {
  if (Begin()) {
    int place = 0;
    while (!stop_ && !ended_) {
      try {
        Step();
        continue;
      } catch (const std::exception& error) {
        place = 1;
        if (hooks_.log_error)
          hooks_.log_error(std::string(error.what()) + " " + kUnit + "--" + std::to_string(place));
      } catch (...) {
        place = 2;
        if (hooks_.log_error)
          hooks_.log_error(exchange::G("未知错误") + " " + kUnit + "--" + std::to_string(place));
      }
      // The step is abandoned: a test or a download of this station is over, and the port
      // starts afresh; the records survive.
      owner_.EndMode(port_name_, owner_.ModeOf(port_name_));
      ResetPort();
    }
  }
  ended_ = true;
}

bool StationThread::Begin() {
  // A station added in place of removed ones: their ports are closed first (a port moved
  // to another channel is then free), and a handheld moved here keeps its login.
  for (const std::shared_ptr<StationRetirement>& predecessor : predecessors_) {
    while (predecessor->port_closed.wait_for(kPredecessorCheck) != std::future_status::ready)
      if (stop_) return false;
    for (TDcjXx& handheld : station_.Handhelds) {
      for (const TDcjXx& before : predecessor->departed) {
        if (before.Number != handheld.Number) continue;
        handheld.Operator = before.Operator;
        handheld.OperatorName = before.OperatorName;
        handheld.LoggedIn = before.LoggedIn;
        handheld.LoginTime = before.LoginTime;
        break;
      }
    }
  }
  predecessors_.clear();
  const bool added = !added_text_.empty();
  if (added) {
    // A port that cannot be opened is logged (and shown) by the port layer.
    layer_.OpenPort(station_);
    if (hooks_.log_error)
      hooks_.log_error(
          added_text_ +
          (station_.Handle ? exchange::G(", 设备: ") + station_.Handle->device() : "") + " " +
          kUnit + "--6");
  }
  Publish();
  if (added) {
    if (hooks_.stations_changed) hooks_.stations_changed();
    if (hooks_.refresh) hooks_.refresh();
  }
  if (!station_.Handhelds.empty()) {
    station_.Retries = 0;
    station_.State = 0;
    station_.Current = 0;
    layer_.SendFrame(station_, ControlFrame(station_.Handhelds.front().Address(), kCodePoll));
  }
  return true;
}

void StationThread::ResetPort() {
  station_.Current = 0;
  station_.Request.clear();
  station_.PacketNo = 0;
  station_.State = 0;
  station_.RxBuffer.Clear();
}

void StationThread::QuietLine() {
  // The handheld last polled may still be answering. The download's first exchange would
  // take that answer for its own, and every exchange after it the answer to the one before:
  // each frame sent twice, each record broadcast again. So the answer's time runs out first
  // and whatever came meanwhile is dropped; a line that keeps talking is cut off after 1 s.
  const double give_up = NowMs() + 1000;
  while (station_.Handle != nullptr && NowMs() < give_up) {
    const double left = station_.Stamp + layer_.wait_time() - NowMs();
    if (left > 0) {
      std::this_thread::sleep_for(
          std::chrono::microseconds(static_cast<long long>(std::min(left, 1000.0) * 1000)));
      continue;
    }
    if (station_.Handle->BytesWaiting() <= 0) break;
    station_.Handle->PurgeInput();
    station_.Stamp = NowMs();
  }
  station_.RxBuffer.Clear();
}

void StationThread::Step() {
  if (paused_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  ApplyInbox();
  const TReadThread::Mode mode = owner_.ModeOf(port_name_);
  // A test or a download holds the station's port: its changes wait until it is over.
  if (mode == TReadThread::kPolling && ApplyDeviceChanges()) return;
  if (mode == TReadThread::kTesting && owner_.test_pass()) {
    owner_.test_pass()(station_, queue_);
    return;
  }
  if (mode == TReadThread::kDownloading && owner_.download()) {
    QuietLine();
    owner_.download()(station_, queue_);
    // Whatever was under way on the port is over.
    owner_.EndMode(port_name_, TReadThread::kDownloading);
    ResetPort();
    return;
  }
  if (mode != TReadThread::kPolling) {
    IdleWait();
    return;
  }
  TMComDcj* port = PollStep();
  if (port == nullptr || !ProcessFrame(*port)) return;
  HandleRequest(*port);
  Publish();
  if (hooks_.refresh) hooks_.refresh();
}

void StationThread::ApplyInbox() {
  std::vector<std::string> lines;
  std::map<uint8_t, int> counts;
  std::vector<Login> logins;
  {
    std::lock_guard lock(inbox_mutex_);
    if (inbox_.empty() && network_counts_.empty() && logins_.empty()) return;
    lines.swap(inbox_);
    counts.swap(network_counts_);
    logins.swap(logins_);
  }
  for (const Login& login : logins)
    ApplyLogin(login.number, login.operator_code, login.operator_name, login.when);
  for (const auto& [address, count] : counts) {
    for (TDcjXx& handheld : station_.Handhelds) {
      if (handheld.Address() != address) continue;
      handheld.PendingCount = std::min(handheld.PendingCount + count, kMostPending);
      break;  // the first record of that number on the station
    }
  }
  for (const std::string& line : lines) {
    // "sss ttt text": the sender in columns 1-3, the target handheld in 5-7, the text from 9.
    // Every station gets the line; the first to take it logs a bad one.
    uint8_t target = AddressOf(exchange::Columns(line, 5, 7));
    if (line.size() < 7 || target == 0) continue;
    std::string sender = exchange::Columns(line, 1, 3);
    std::string text = exchange::CopyFrom(line, 9, line.size());
    for (TDcjXx& handheld : station_.Handhelds) {
      if (handheld.Address() != target) continue;
      handheld.Outbox.push_back(MessageFrame(target, sender, text));
      ++handheld.PendingCount;
    }
  }
  if (!logins.empty()) {
    Publish();
    if (hooks_.refresh) hooks_.refresh();
  }
}

void StationThread::SetLogin(const std::string& number, const std::string& operator_code,
                             const std::string& operator_name) {
  const double now = NowMs();
  ApplyLogin(number, operator_code, operator_name, now);
  owner_.ShareLogin(*this, number, operator_code, operator_name, now);
}

void StationThread::ApplyLogin(const std::string& number, const std::string& operator_code,
                               const std::string& operator_name, double when) {
  const uint8_t address = AddressOf(number);
  for (TDcjXx& handheld : station_.Handhelds) {
    if (handheld.Address() != address) continue;
    handheld.LoggedIn = operator_code.empty() ? '0' : '1';
    handheld.Operator = operator_code;
    handheld.OperatorName = operator_name;
    handheld.LoginTime = when;
  }
}

void StationThread::Publish() {
  std::vector<HandheldState> states;
  states.reserve(station_.Handhelds.size());
  for (const TDcjXx& handheld : station_.Handhelds)
    states.push_back({handheld.Number, handheld.OperatorName, handheld.LoggedIn == '1'});
  owner_.Publish(*this, std::move(states));
}

void StationThread::IdleWait() {
  // Waits for input on the station's port, at most until its answer wait runs out, so that
  // an idle station sleeps instead of spinning.
  if (station_.Handle == nullptr || station_.Handhelds.empty()) {
    ::poll(nullptr, 0, static_cast<int>(kLongestIdleWaitMs));
    return;
  }
  const double wait = std::min(kLongestIdleWaitMs, station_.Stamp + layer_.wait_time() - NowMs());
  const int timeout = static_cast<int>(std::max(1.0, wait + 1));
  pollfd fd{station_.Handle->fd(), POLLIN, 0};
  if (::poll(&fd, 1, timeout) <= 0) return;
  // A line that hung up reports readable input for ever and never delivers any: close it
  // (it is opened again when the device comes back) instead of waking up on it.
  if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
  station_.Handle->MarkLost((fd.revents & POLLNVAL) ? "invalid handle" : "hung up");
  if (layer_.DropIfLost(station_)) IdleWait();
}

}  // namespace driver
