// The request translation: a complete request from a handheld becomes the request file
// for the gateway; the gateway's reply file becomes reply screens, a login answer or an
// acknowledgement; a gateway that does not answer in time gives the busy text. Orders
// (code 18) are written one item per line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "driver/radio/port_layer.h"
#include "driver/radio/translator.h"
#include "driver/translate/operate_file.h"

namespace driver {

class TTransTxt_Tjst : public RequestTranslator {
 public:
  // `operate_file` performs the file exchange and the waits; it must outlive this object.
  explicit TTransTxt_Tjst(TOperateFile& operate_file, std::string exchange_folder,
                          std::chrono::milliseconds reply_wait = TOperateFile::kReplyWait);

  void Translate(TMComDcj& port, TDcjXx& handheld, PollingActions& actions) override;
  std::optional<std::string> ReadHotelName() override;

 private:
  void AnswerLogin(uint8_t code, const exchange::Lines& reply, const std::string& data,
                   TMComDcj& port, TDcjXx& handheld, PollingActions& actions);

  TOperateFile& operate_file_;
  std::string exchange_folder_;
  std::chrono::milliseconds reply_wait_;
};

}  // namespace driver
