// A polling thread in this process against simulated stations on pseudo-terminals, with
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
#include "driver/translate/trans_txt_tjst.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "sim_station.h"

namespace driver {

class RadioFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stations by port name with their handheld numbers; writes the device files the way the
  // gateway does, loads them and starts the polling thread. The stations of `unlisted` get
  // their simulator but are left out of the device files (to be added while it runs).
  void StartStations(const std::map<std::string, std::vector<int>>& stations,
                     const std::set<std::string>& unlisted = {});

  // The gateway's answer to a request (its lines); by default the header and "OK".
  void SetAnswer(std::function<exchange::Lines(const exchange::Lines&)> answer);

  handheldsim::SimStation& Station(const std::string& port) { return *stations_.at(port); }
  // Queues a request on a handheld of a station.
  void Send(const std::string& port, uint8_t address, handheldsim::Request request);
  std::vector<handheldsim::Received> Got(const std::string& port, uint8_t address);
  // From now on a request with this code makes the translation fail with an error, as a
  // fault inside a polling step would.
  void FailTranslationOf(uint8_t code) { fail_code_ = code; }
  // Requests the gateway has seen, in order.
  std::vector<exchange::Lines> Requests();
  bool WaitFor(const std::function<bool()>& condition, int limit_ms = 5000);

  // Called with the thread after it is made and before it runs (to give it mode work).
  std::function<void(TReadThread&)> before_resume_;

  std::string folder_;
  std::string txt_;
  RadioHooks hooks_;
  std::vector<std::string> errors_;
  std::mutex errors_mutex_;
  std::map<std::string, std::unique_ptr<handheldsim::SimStation>> stations_;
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
  std::unique_ptr<TOperateFile> operate_;
  std::unique_ptr<TTransTxt_Tjst> trans_;
  std::atomic<int> fail_code_{-1};

  // The real translation, failing on request for one code.
  struct FaultyTranslator : RequestTranslator {
    RadioFixture* fixture = nullptr;
    void Translate(TMComDcj& port, TDcjXx& handheld, PollingActions& actions) override {
      if (handheld.LastCode == fixture->fail_code_) throw std::runtime_error("translation failed");
      fixture->trans_->Translate(port, handheld, actions);
    }
    std::optional<std::string> ReadHotelName() override { return fixture->trans_->ReadHotelName(); }
  };
  FaultyTranslator faulty_;
};

}  // namespace driver
