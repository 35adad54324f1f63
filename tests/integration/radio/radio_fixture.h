// The station threads in this process against simulated stations on pseudo-terminals, with
// the real translation and a stand-in gateway that answers request files on the link.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/radio/port_layer.h"
#include "driver/radio/read_thread.h"
#include "driver/translate/operate_file.h"
#include "driver/translate/station_translation.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "sim_station.h"

namespace driver {

class RadioFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stations by port name with their handheld numbers; writes the device files the way the
  // gateway does, loads them and starts the station threads. The stations of `unlisted` get
  // their simulator but are left out of the device files (to be added while it runs).
  void StartStations(const std::map<std::string, std::vector<int>>& stations,
                     const std::set<std::string>& unlisted = {});

  // The gateway's answer to a request (its lines); by default the header and "OK".
  void SetAnswer(std::function<exchange::Lines(const exchange::Lines&)> answer);

  handheldsim::SimStation& Station(const std::string& port) { return *stations_.at(port); }
  // The line of a station hangs up under the driver: its simulator goes away with its
  // pseudo-terminal.
  void HangUp(const std::string& port);
  // Queues a request on a handheld of a station.
  void Send(const std::string& port, uint8_t address, handheldsim::Request request);
  std::vector<handheldsim::Received> Got(const std::string& port, uint8_t address);
  // From now on a request with this code makes the translation fail with an error, as a
  // fault inside a polling step would.
  void FailTranslationOf(uint8_t code) { fail_code_ = code; }
  // Requests the gateway has seen, in order.
  std::vector<exchange::Lines> Requests();
  // From now on the gateway holds back its answers to requests whose header begins with
  // `prefix` until Release (a slow POS answer for one station); other requests are answered.
  void HoldAnswersTo(const std::string& prefix);
  void Release();
  bool WaitFor(const std::function<bool()>& condition, int limit_ms = 5000);

  // Called with the threads after they are made and before they run (to give them mode
  // work).
  std::function<void(TReadThread&)> before_resume_;
  // How long a station waits for the gateway's reply; set before StartStations.
  std::chrono::milliseconds reply_wait_{2000};

  std::string folder_;
  std::string txt_;
  RadioHooks hooks_;
  std::vector<std::string> errors_;
  std::mutex errors_mutex_;
  std::map<std::string, std::unique_ptr<handheldsim::SimStation>> stations_;
  std::map<std::string, std::string> devices_;  // the stations' devices, fixed at the start
  std::unique_ptr<PortLayer> layer_;
  std::unique_ptr<TReadThread> thread_;

 private:
  void RunGateway();

  std::atomic<int64_t> gateway_number_{0};
  std::unique_ptr<exchange::LinkEndpoint> gateway_;
  std::thread gateway_thread_;
  std::atomic<bool> gateway_stop_{false};
  std::mutex mutex_;
  std::function<exchange::Lines(const exchange::Lines&)> answer_;  // guarded by mutex_
  std::vector<exchange::Lines> requests_;                          // guarded by mutex_
  std::string held_prefix_;                                        // guarded by mutex_
  std::vector<int64_t> held_slots_;                                // guarded by mutex_
  std::atomic<int> fail_code_{-1};

  // Each station's real translation, failing on request for one code.
  struct FaultyTranslator : RequestTranslator {
    FaultyTranslator(RadioFixture& fixture, exchange::ThreadQueue& queue)
        : fixture(fixture),
          translation(fixture.folder_, fixture.gateway_number_, queue, fixture.reply_wait_) {}
    void Translate(TMComDcj& port, TDcjXx& handheld, PollingActions& actions) override {
      if (handheld.LastCode == fixture.fail_code_) throw std::runtime_error("translation failed");
      translation.Translate(port, handheld, actions);
    }
    std::optional<std::string> ReadHotelName() override { return translation.ReadHotelName(); }
    RadioFixture& fixture;
    StationTranslation translation;
  };
};

}  // namespace driver
