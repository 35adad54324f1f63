#include "driver/admin/driver_link.h"

#include <unistd.h>

#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/process_identity.h"

namespace driver {
namespace {

// Senders remembered as already reported; the set starts over beyond this, so a flood of
// short-lived processes cannot grow it without end.
constexpr size_t kRefusedSendersKept = 1024;

}  // namespace

DriverLink::DriverLink(std::string site_folder, int64_t own_endpoint, int64_t gateway,
                       std::string own_executable)
    : site_folder_(std::move(site_folder)),
      own_endpoint_(own_endpoint),
      own_executable_(own_executable.empty() ? exchange::ProcessExecutable(::getpid())
                                             : std::move(own_executable)),
      gateway_(gateway) {}

bool DriverLink::FromGateway(const exchange::LinkMessage& message) const {
  int64_t gateway = gateway_.load();
  return gateway != 0 && message.sender == gateway;
}

void DriverLink::Refuse(const exchange::LinkMessage& message) {
  if (!hooks_.refused || refused_senders_.count(message.sender) != 0) return;
  if (refused_senders_.size() >= kRefusedSendersKept) refused_senders_.clear();
  refused_senders_.insert(message.sender);
  hooks_.refused(message);
}

void DriverLink::Announce() {
  int64_t gateway = gateway_.load();
  if (gateway != 0)
    exchange::PostLinkMessage(site_folder_, gateway,
                              {exchange::kWmLink, own_endpoint_, own_endpoint_});
}

void DriverLink::RequestGatewayClose() {
  exchange::PostLinkMessage(site_folder_, gateway_.load(), {exchange::kWmClose, 0, 0});
}

bool DriverLink::OnMessage(const exchange::LinkMessage& message) {
  switch (message.msg) {
    case exchange::kWmClose:
      if (FromGateway(message)) return true;
      Refuse(message);
      return false;
    case exchange::kWmHandover:
      // A second copy was started by a (new) gateway: bind to it and announce ourselves.
      if (own_executable_.empty() || !exchange::RunsExecutable(message.sender, own_executable_)) {
        Refuse(message);
        return false;
      }
      gateway_ = message.wparam;
      Announce();
      // The second copy waits for this before it ends (see HandOver).
      exchange::PostLinkMessage(site_folder_, message.sender, {exchange::kWmHandover, 0, 0});
      return false;
    case exchange::kWmLink:
      if (message.lparam == exchange::kLinkMessage) {
        if (forward_) DeliverHandheldMessage();
        return false;
      }
      if (gateway_.load() == 0) {
        // No gateway known yet: the first one to speak is taken, by its real process.
        if (message.sender > 0) gateway_ = message.sender;
        return false;
      }
      if (!FromGateway(message))
        Refuse(message);
      else if (forward_)
        ForwardLink(message);
      return false;
    default:
      return false;  // not a message of the link
  }
}

void DriverLink::ForwardLink(const exchange::LinkMessage& message) {
  switch (message.lparam) {
    case exchange::kLinkShowDownload:
      if (hooks_.show_download_page) hooks_.show_download_page();
      break;
    case exchange::kLinkPing:
      forward_({exchange::kThreadPing, message.wparam, exchange::kLinkPing});
      break;
    case exchange::kLinkLogin:
      if (hooks_.login_answer_ready) hooks_.login_answer_ready();
      break;
    default:
      forward_({exchange::kThreadReply, message.wparam, message.lparam});
  }
}

void DriverLink::DeliverHandheldMessage() {
  if (!hooks_.queue_message) return;
  std::string folder = exchange::ExchangeFolder(site_folder_);
  std::string path = exchange::FindNoCase(folder, exchange::kMessageFile);
  exchange::Lines lines;
  if (exchange::ReadExchangeLines(path, lines) == exchange::FileRead::kOk && !lines.empty())
    hooks_.queue_message(lines.front());
  ::unlink(path.c_str());
}

}  // namespace driver
