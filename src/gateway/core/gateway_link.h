// The gateway's end of the link with the radio driver: binds the peer on the first
// WM_LINK, answers requests of a slot through CommandProcessor and the files TXT/T<n>.TXT
// and TXT/R<n>.TXT, echoes the ping and answers the operator login check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "exchange/link.h"
#include "exchange/text_lines.h"

namespace gateway {

class Logger;

class GatewayLink {
 public:
  // Turns request lines into reply lines in place (CommandProcessor::Process).
  using Processor = std::function<void(exchange::Lines&)>;
  // Checks the operator code and password the driver's login window wrote (GBK); true
  // accepts them. Must not log the password.
  using LoginCheck =
      std::function<bool(const std::string& operator_code, const std::string& password)>;

  GatewayLink(std::string program_folder, Logger& log, Processor processor);

  // Replaces the login check; without one every login is refused.
  void SetLoginCheck(LoginCheck check) { login_check_ = std::move(check); }

  // Handles one message that arrived on the gateway's endpoint. WM_CLOSE is not handled
  // here: it closes the gateway (see the caller).
  void OnMessage(const exchange::LinkMessage& message);

  // The driver's endpoint number; 0 until the first WM_LINK arrives.
  int64_t peer() const { return peer_; }

  // Posts a message to the peer; false when unbound or the peer is gone.
  bool PostToPeer(int64_t msg, int64_t wparam, int64_t lparam);

 private:
  void AnswerRequest(int64_t slot);
  void AnswerLoginCheck();

  std::string program_folder_;
  std::string exchange_folder_;
  Logger& log_;
  Processor processor_;
  LoginCheck login_check_;
  int64_t peer_ = 0;
};

}  // namespace gateway
