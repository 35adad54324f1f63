// The seam between a station's thread and the request translation: the thread hands each
// complete request to its own RequestTranslator, and the translator answers the handheld
// through the thread's PollingActions. Both run on that station's thread only.
#pragma once

#include <optional>
#include <string>

#include "driver/radio/frame.h"
#include "driver/radio/records.h"

namespace driver {

class PollingActions {
 public:
  virtual ~PollingActions() = default;
  // Sends a frame the handheld must acknowledge (State 1).
  virtual void SendAwaitingAck(TMComDcj& port, const Bytes& frame) = 0;
  // Sends the handheld's next reply screen, if any is left.
  virtual void SendNextScreen(TMComDcj& port, TDcjXx& handheld) = 0;
  // Records a login (non-empty operator code) or a logout on every record of the number.
  virtual void SetLogin(const std::string& number, const std::string& operator_code,
                        const std::string& operator_name) = 0;
};

class RequestTranslator {
 public:
  virtual ~RequestTranslator() = default;
  // Handles the complete request of `handheld` on `port`: its code is in LastCode, its
  // data in port.Request. May block up to the reply wait.
  virtual void Translate(TMComDcj& port, TDcjXx& handheld, PollingActions& actions) = 0;
  // The restaurant name for the power-on answer; nothing when its file cannot be read.
  virtual std::optional<std::string> ReadHotelName() = 0;
};

}  // namespace driver
