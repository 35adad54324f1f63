/*
 * Builds a per-test folder with the exchange files and a hotel name, binds a link endpoint as the
 * gateway, and runs the gateway on its own thread. StartStations starts simulated stations on
 * pseudo-terminals, writes and loads their device files, and resumes the station read thread over
 * a PortLayer that maps port names to the simulators' devices. For each link message, the gateway
 * reads the request file named by the message's slot, records the request, and builds an answer
 * under mutex_. It then writes the reply file and posts a reply notice to the read thread, unless
 * the request is held until Release.
 */
#include "integration/radio/radio_fixture.h"

#include <unistd.h>

#include <filesystem>

#include "driver/radio/station_lists.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "sim_device_files.h"
#include "support/wait.h"

namespace driver {

void RadioFixture::SetUp() {
  // The pid and test name keep concurrent test processes and successive tests apart; any folder
  // left by an earlier run is removed first.
  folder_ = ::testing::TempDir() + "/radio-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(folder_);
  txt_ = exchange::ExchangeFolder(folder_);
  std::filesystem::create_directories(txt_);
  exchange::WriteLines(exchange::JoinPath(txt_, exchange::kHotelNameFile),
                       {exchange::G("湖畔酒家")});
  std::string error;
  // The number is always between 900000 and 999999; for example, pid 123456 gives 923456.
  gateway_number_ = 900000 + ::getpid() % 100000;
  gateway_ = exchange::LinkEndpoint::Bind(folder_, std::to_string(gateway_number_.load()), &error);
  ASSERT_TRUE(gateway_) << error;
  answer_ = [](const exchange::Lines& request) { return exchange::Lines{request.front(), "OK"}; };
  hooks_.log_error = [this](const std::string& text) {
    std::lock_guard lock(errors_mutex_);
    errors_.push_back(exchange::ToUtf8(text));
  };
  gateway_thread_ = std::thread([this] { RunGateway(); });
}

void RadioFixture::TearDown() {
  // The read thread and stations stop first, but thread_ is only reset after the gateway thread is
  // joined, because RunGateway posts through thread_.
  if (thread_) thread_->Stop();
  for (auto& [name, station] : stations_) station->Stop();
  gateway_stop_ = true;
  if (gateway_thread_.joinable()) gateway_thread_.join();
  thread_.reset();
  layer_.reset();
  std::filesystem::remove_all(folder_);
}

void RadioFixture::StartStations(const std::map<std::string, std::vector<int>>& stations,
                                 const std::set<std::string>& unlisted) {
  handheldsim::DeviceFiles device_files;
  for (const auto& [port, numbers] : stations) {
    std::string error;
    auto station = handheldsim::SimStation::Create(port, &error);
    ASSERT_TRUE(station) << error;
    // An unlisted station still gets its simulator and an entry in devices_, so the port layer can
    // open it once device files naming it appear.
    const bool listed = !unlisted.count(port);
    if (listed) device_files.AddStation(port);
    for (int number : numbers) {
      station->AddHandheld(static_cast<uint8_t>(number));
      if (listed) device_files.AddHandheld(number);
    }
    station->Start();
    devices_[port] = station->device();
    stations_[port] = std::move(station);
  }
  ASSERT_TRUE(device_files.Write(txt_));
  std::vector<TMComDcj> ports;
  ASSERT_TRUE(LoadStations(txt_, ports));
  layer_ = std::make_unique<PortLayer>(
      [this](const std::string& name) {
        auto found = devices_.find(name);
        // An unknown port name maps to an empty device string.
        return found != devices_.end() ? found->second : std::string();
      },
      hooks_);
  // A generous answer wait, so that a loaded test machine answering late does not add
  // resends the tests do not expect.
  layer_->set_wait_time(200);
  thread_ = std::make_unique<TReadThread>(std::move(ports), *layer_, hooks_);
  // The hook sees the thread after it is built but before Resume, so mode work set here is in
  // place before any polling.
  if (before_resume_) before_resume_(*thread_);
  thread_->Resume([this](exchange::ThreadQueue& queue) -> std::unique_ptr<RequestTranslator> {
    return std::make_unique<FaultyTranslator>(*this, queue);
  });
}

void RadioFixture::HangUp(const std::string& port) {
  stations_.at(port)->Stop();
  stations_.erase(port);
}

void RadioFixture::SetAnswer(std::function<exchange::Lines(const exchange::Lines&)> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void RadioFixture::Send(const std::string& port, uint8_t address, handheldsim::Request request) {
  ASSERT_TRUE(Station(port).With(
      address, [&](handheldsim::SimHandheld& handheld) { handheld.Queue(request); }));
}

std::vector<handheldsim::Received> RadioFixture::Got(const std::string& port, uint8_t address) {
  std::vector<handheldsim::Received> out;
  Station(port).With(address,
                     [&](handheldsim::SimHandheld& handheld) { out = handheld.received(); });
  return out;
}

void RadioFixture::HoldAnswersTo(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  held_prefix_ = prefix;
}

void RadioFixture::Release() {
  std::vector<int64_t> slots;
  {
    std::lock_guard lock(mutex_);
    held_prefix_.clear();
    // The held slots are taken under the lock and posted outside it, so a Post never runs while
    // mutex_ is held.
    slots.swap(held_slots_);
  }
  // The reply files were written when the requests came; now the driver is told.
  for (int64_t slot : slots) thread_->Post({exchange::kThreadReply, 0, slot});
}

std::vector<exchange::Lines> RadioFixture::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RadioFixture::WaitFor(const std::function<bool()>& condition, int limit_ms) {
  return testing_support::WaitUntil(condition, std::chrono::milliseconds(limit_ms));
}

void RadioFixture::RunGateway() {
  while (!gateway_stop_) {
    auto message = gateway_->Wait(50);
    // The 50 ms wait bounds how long the loop takes to notice gateway_stop_; messages other than
    // kWmLink are ignored.
    if (!message || message->msg != exchange::kWmLink) continue;
    const int64_t slot = message->lparam;
    exchange::Lines request;
    if (!exchange::ReadLines(exchange::JoinPath(txt_, exchange::RequestFileName(slot)), request) ||
        request.empty())
      continue;
    exchange::Lines reply;
    bool held = false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      reply = answer_(request);
      // rfind with position 0 is a starts-with test, so a prefix of "KT" holds "KT   001".
      held = !held_prefix_.empty() && request.front().rfind(held_prefix_, 0) == 0;
      // An empty reply writes no file, so its slot is not kept for Release.
      if (held && !reply.empty()) held_slots_.push_back(slot);
    }
    if (reply.empty()) continue;  // a silent gateway
    exchange::WriteLines(exchange::JoinPath(txt_, exchange::ReplyFileName(slot)), reply);
    // A held reply file already exists, but the driver hears of it only when Release posts the
    // slot.
    if (held) continue;
    // The driver's main window forwards the notice to the station threads.
    if (thread_) thread_->Post({exchange::kThreadReply, 0, slot});
  }
}

}  // namespace driver
