// The translation of one base station: its own file exchange, whose reply wait takes the
// replies on the station's own queue, so that waiting for the gateway holds up that
// station alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "driver/radio/translator.h"
#include "driver/translate/operate_file.h"
#include "driver/translate/trans_txt_tjst.h"
#include "exchange/thread_queue.h"

namespace driver {

class StationTranslation : public RequestTranslator {
 public:
  // `gateway` is the gateway's endpoint number (the main thread may change it), `queue` the
  // station thread's queue; both must outlive this object.
  StationTranslation(const std::string& site_folder, const std::atomic<int64_t>& gateway,
                     exchange::ThreadQueue& queue,
                     std::chrono::milliseconds reply_wait = TOperateFile::kReplyWait);

  void Translate(TMComDcj& port, TDcjXx& handheld, PollingActions& actions) override {
    translation_.Translate(port, handheld, actions);
  }
  std::optional<std::string> ReadHotelName() override { return translation_.ReadHotelName(); }

 private:
  TOperateFile operate_file_;
  TTransTxt_Tjst translation_;
};

}  // namespace driver
