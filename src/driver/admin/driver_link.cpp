#include "driver/admin/driver_link.h"

#include <unistd.h>

#include "exchange/file_names.h"
#include "exchange/text_lines.h"

namespace driver {

DriverLink::DriverLink(std::string program_folder, int64_t own_endpoint, int64_t gateway)
    : program_folder_(std::move(program_folder)), own_endpoint_(own_endpoint), gateway_(gateway) {}

void DriverLink::Announce() {
  int64_t gateway = gateway_.load();
  if (gateway != 0)
    exchange::PostLinkMessage(program_folder_, gateway,
                              {exchange::kWmLink, own_endpoint_, own_endpoint_});
}

void DriverLink::RequestGatewayClose() {
  exchange::PostLinkMessage(program_folder_, gateway_.load(), {exchange::kWmClose, 0, 0});
}

bool DriverLink::OnMessage(const exchange::LinkMessage& message) {
  switch (message.msg) {
    case exchange::kWmClose:
      return true;
    case exchange::kWmHandover:
      // A second copy was started by a (new) gateway: bind to it and announce ourselves.
      gateway_ = message.wparam;
      Announce();
      return false;
    case exchange::kWmLink:
      if (gateway_.load() == 0) {
        gateway_ = message.lparam;
        return false;
      }
      if (queue_ != nullptr) ForwardLink(message);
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
      queue_->Post({exchange::kThreadPing, message.wparam, exchange::kLinkPing});
      break;
    case exchange::kLinkLogin:
      if (hooks_.login_answer_ready) hooks_.login_answer_ready();
      break;
    case exchange::kLinkMessage:
      DeliverHandheldMessage();
      break;
    default:
      queue_->Post({exchange::kThreadReply, message.wparam, message.lparam});
  }
}

void DriverLink::DeliverHandheldMessage() {
  if (!hooks_.queue_message) return;
  std::string folder = exchange::ExchangeFolder(program_folder_);
  std::string path = exchange::FindNoCase(folder, exchange::kMessageFile);
  exchange::Lines lines;
  if (exchange::ReadLines(path, lines) && !lines.empty()) hooks_.queue_message(lines.front());
  ::unlink(path.c_str());
}

}  // namespace driver
