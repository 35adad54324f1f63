// The gateway's end of the link with the radio driver: binds the peer on the driver's
// handshake, hands each request of a slot (TXT/T<n>.TXT) to the slot's worker, echoes the
// ping and answers the operator login check.
//
// Only the bound driver is listened to. The kernel tells each message's sending process; a
// handshake binds only when its sender is the process it names and that process runs this
// site's driver. Once bound, messages of any other process are dropped (logged
// once per sender), so another program on the link cannot replay a request or close the
// gateway; a handshake of a new driver binds only when the bound one is gone (the watchdog
// relaunched it). A driver that runs a replaced driver file (a new version was installed
// under it) is not bound: the driver control ends it and starts the new file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "gateway/core/driver_process.h"

namespace gateway {

class Logger;

class GatewayLink {
 public:
  // Takes a request the driver announced on `slot` (1-8); must return at once (the slot's
  // worker answers it and posts the reply with PostToPeer). `driver_run` tells the bound
  // driver's run from any other (ProcessRunId; "" when it could not be read).
  using RequestHandler = std::function<void(int64_t slot, const std::string& driver_run)>;
  // Checks the operator code and password the driver's login window wrote (GBK); true
  // accepts them. Must not log the password.
  using LoginCheck =
      std::function<bool(const std::string& operator_code, const std::string& password)>;

  // Only a process that runs the driver file of `driver` for its site can bind.
  GatewayLink(DriverSite driver, Logger& log, RequestHandler requests);

  // Replaces the login check; without one every login is refused.
  void SetLoginCheck(LoginCheck check) { login_check_ = std::move(check); }

  // Handles one message that arrived on the gateway's endpoint. Returns true for WM_CLOSE
  // from the bound driver: the gateway is to close.
  bool OnMessage(const exchange::LinkMessage& message);

  // The driver's endpoint number; 0 until a handshake binds.
  int64_t peer() const { return peer_; }

  // Posts a message to the peer; false when unbound or the peer is gone. Thread-safe (the
  // slot workers post their replies).
  bool PostToPeer(int64_t msg, int64_t wparam, int64_t lparam);

  // The gateway ends driver `pid` itself (it runs a replaced driver file): unbinds it when
  // it is the peer, and drops what it still sends (its close request on the way out)
  // without acting on it.
  void Retire(int64_t pid);

 private:
  // A handshake whose sender is the process it announces and runs this folder's driver.
  bool IsDriverHandshake(const exchange::LinkMessage& message) const;
  // The bound driver's process has ended or no longer holds its endpoint.
  bool PeerGone() const;
  void Bind(int64_t endpoint);
  void Refuse(const exchange::LinkMessage& message);
  void AnswerLoginCheck();
  bool ExchangeFolderReady();

  DriverSite driver_;
  std::string site_folder_;
  std::string exchange_folder_;
  Logger& log_;
  RequestHandler requests_;
  LoginCheck login_check_;
  std::atomic<int64_t> peer_{0};       // changed on the gateway's thread only
  std::string peer_run_;               // the bound driver's run; the gateway's thread only
  std::set<int64_t> refused_senders_;  // already logged once
  std::set<int64_t> retired_;          // drivers the gateway ended itself
};

}  // namespace gateway
