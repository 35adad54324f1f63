#include "driver/radio/read_thread.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "driver/radio/clock.h"
#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

constexpr const char* kUnit = "U_LessThread";
constexpr double kLongestIdleWaitMs = 20;

}  // namespace

TReadThread::TReadThread(std::vector<TMComDcj> ports, PortLayer& layer, RadioHooks& hooks)
    : layer_(layer), hooks_(hooks), ports_(std::move(ports)) {
  for (TMComDcj& port : ports_) layer_.OpenPort(port);
}

TReadThread::~TReadThread() {
  Stop();
  layer_.ClosePorts(ports_);
}

void TReadThread::Resume(RequestTranslator& translator) {
  translator_ = &translator;
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void TReadThread::Stop() {
  stop_ = true;
  queue_.Quit();
  if (thread_.joinable()) thread_.join();
}

void TReadThread::QueueMessage(const std::string& line) {
  std::lock_guard lock(inbox_mutex_);
  inbox_.push_back(line);
}

void TReadThread::CountNetworkMessage(const std::string& text) {
  const uint8_t address = AddressOf(text.substr(0, 3));
  if (address == 0) return;
  std::lock_guard lock(inbox_mutex_);
  int& count = network_counts_[address];
  count = std::min(count + 1, kMostPending);
}

void TReadThread::ChangeDevices(DeviceChanges changes) {
  if (changes.empty()) return;
  std::lock_guard lock(inbox_mutex_);
  device_changes_.push_back(std::move(changes));
}

void TReadThread::Run() {
  for (TMComDcj& port : ports_) {
    if (port.Handhelds.empty()) continue;
    port.Retries = 0;
    port.State = 0;
    layer_.SendFrame(port, ControlFrame(port.Handhelds.front().Address(), kCodePoll));
  }
  int place = 0;
  while (!stop_) {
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
    // The step is abandoned: start every port afresh; the records survive.
    mode_ = 0;
    ResetPorts();
  }
}

void TReadThread::ResetPorts() {
  port_index_ = 0;
  for (TMComDcj& port : ports_) {
    port.Current = 0;
    port.Request.clear();
    port.PacketNo = 0;
    port.State = 0;
    port.RxBuffer.Clear();
  }
}

void TReadThread::Step() {
  if (paused_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  ApplyQueuedMessages();
  // A test or a download holds its station's port: the stations change once it is over.
  if (mode_ == kPolling) ApplyDeviceChanges();
  if (mode_ == kTesting && test_pass_) {
    test_pass_(ports_);
    return;
  }
  if (mode_ == kDownloading && download_) {
    download_(ports_);
    // The selected port is a station port: whatever was under way on it is over.
    mode_ = kPolling;
    ResetPorts();
    return;
  }
  if (mode_ != kPolling) {
    IdleWait();
    return;
  }
  TMComDcj* port = PollStep();
  if (port == nullptr || !ProcessFrame(*port)) return;
  HandleRequest(*port);
  if (hooks_.refresh) hooks_.refresh();
}

void TReadThread::ApplyQueuedMessages() {
  std::vector<std::string> lines;
  std::map<uint8_t, int> counts;
  {
    std::lock_guard lock(inbox_mutex_);
    if (inbox_.empty() && network_counts_.empty()) return;
    lines.swap(inbox_);
    counts.swap(network_counts_);
  }
  for (const auto& [address, count] : counts) {
    for (TMComDcj& port : ports_) {
      for (TDcjXx& handheld : port.Handhelds) {
        if (handheld.Address() != address) continue;
        handheld.PendingCount = std::min(handheld.PendingCount + count, kMostPending);
        break;  // the first record of that number on each port
      }
    }
  }
  for (const std::string& line : lines) {
    // "sss ttt text": the sender in columns 1-3, the target handheld in 5-7, the text from 9.
    uint8_t target = AddressOf(exchange::Columns(line, 5, 7));
    if (line.size() < 7 || target == 0) {
      if (hooks_.log_error)
        hooks_.log_error(exchange::G("消息行无效，已跳过: ") + line.substr(0, 40) + " " + kUnit +
                         "--3");
      continue;
    }
    std::string sender = exchange::Columns(line, 1, 3);
    std::string text = exchange::CopyFrom(line, 9, line.size());
    for (TMComDcj& port : ports_) {
      for (TDcjXx& handheld : port.Handhelds) {
        if (handheld.Address() != target) continue;
        handheld.Outbox.push_back(MessageFrame(target, sender, text));
        ++handheld.PendingCount;
      }
    }
  }
}

void TReadThread::SetLogin(const std::string& number, const std::string& operator_code,
                           const std::string& operator_name) {
  uint8_t address = AddressOf(number);
  for (TMComDcj& port : ports_) {
    for (TDcjXx& handheld : port.Handhelds) {
      if (handheld.Address() != address) continue;
      handheld.LoggedIn = operator_code.empty() ? '0' : '1';
      handheld.Operator = operator_code;
      handheld.OperatorName = operator_name;
      handheld.LoginTime = NowMs();
    }
  }
}

void TReadThread::IdleWait() {
  // Waits for input on any station port, at most until the first answer wait runs out, so
  // that an idle driver sleeps instead of spinning while no port is held up.
  std::vector<pollfd> fds;
  std::vector<TMComDcj*> polled;
  double now = NowMs();
  double wait = kLongestIdleWaitMs;
  for (TMComDcj& port : ports_) {
    if (port.Handle == nullptr || port.Handhelds.empty()) continue;
    fds.push_back(pollfd{port.Handle->fd(), POLLIN, 0});
    polled.push_back(&port);
    wait = std::min(wait, port.Stamp + layer_.wait_time() - now);
  }
  int timeout = static_cast<int>(std::max(1.0, wait + 1));
  if (fds.empty()) {
    ::poll(nullptr, 0, timeout);
    return;
  }
  if (::poll(fds.data(), fds.size(), timeout) <= 0) return;
  // A line that hung up reports readable input for ever and never delivers any: close it
  // (it is opened again when the device comes back) instead of waking up on it.
  bool dropped = false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    polled[i]->Handle->MarkLost((fds[i].revents & POLLNVAL) ? "invalid handle" : "hung up");
    dropped = layer_.DropIfLost(*polled[i]) || dropped;
  }
  if (dropped) IdleWait();
}

}  // namespace driver
