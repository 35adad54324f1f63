#include "gateway/core/gateway_link.h"

#include <sys/stat.h>

#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/core/log.h"

namespace gateway {

using exchange::G;
using exchange::JoinPath;

GatewayLink::GatewayLink(std::string program_folder, Logger& log, Processor processor)
    : program_folder_(std::move(program_folder)),
      exchange_folder_(exchange::ExchangeFolder(program_folder_)),
      log_(log),
      processor_(std::move(processor)) {}

bool GatewayLink::PostToPeer(int64_t msg, int64_t wparam, int64_t lparam) {
  return exchange::PostLinkMessage(program_folder_, peer_, {msg, wparam, lparam});
}

void GatewayLink::OnMessage(const exchange::LinkMessage& message) {
  if (message.msg != exchange::kWmLink) return;  // anything else is not for the link
  if (peer_ == 0) {
    // The first WM_LINK binds the peer, whatever its code; normally it is the handshake,
    // which carries the driver's endpoint in lParam.
    peer_ = message.lparam;
    log_.WriteLog(Logger::kNormal, G("通讯程序已连接，端点:") + std::to_string(peer_));
    return;
  }
  switch (message.lparam) {
    case exchange::kLinkPing:
      PostToPeer(exchange::kWmLink, 0, exchange::kLinkPing);
      break;
    case exchange::kLinkLogin:
      AnswerLoginCheck();
      break;
    default:
      AnswerRequest(message.lparam);
  }
}

void GatewayLink::AnswerRequest(int64_t slot) {
  std::string request_path = JoinPath(exchange_folder_, exchange::RequestFileName(slot));
  exchange::Lines lines;
  if (!exchange::ReadLines(request_path, lines)) {
    // No reply and no answer: the driver's wait for this slot runs out.
    log_.WriteLog(Logger::kNormal, G("读取请求文件失败：") + request_path);
    return;
  }
  processor_(lines);
  std::string reply_path = JoinPath(exchange_folder_, exchange::ReplyFileName(slot));
  if (!exchange::WriteLines(reply_path, lines)) {
    log_.WriteLog(Logger::kNormal, G("写入应答文件失败：") + reply_path);
    return;
  }
  PostToPeer(exchange::kWmLink, 0, slot);
}

void GatewayLink::AnswerLoginCheck() {
  std::string path = JoinPath(exchange_folder_, exchange::kLoginCheckFile);
  exchange::Lines lines;
  exchange::ReadLines(path, lines);
  bool accepted = false;
  if (!lines.empty() && login_check_) {
    // Operator code in columns 1-5, the password after it.
    const std::string& line = lines.front();
    accepted = login_check_(exchange::Trim(exchange::Columns(line, 1, 5)),
                            exchange::Trim(line.size() > 5 ? line.substr(5) : std::string()));
  }
  // The file held a password: the verdict replaces it, readable by this user only.
  ::chmod(path.c_str(), 0600);
  if (!exchange::WriteLines(path, {accepted ? "1" : "0"}, false, 0600)) {
    log_.WriteLog(Logger::kNormal, G("写入登录校验文件失败：") + path);
    return;
  }
  PostToPeer(exchange::kWmLink, 0, exchange::kLinkLogin);
}

}  // namespace gateway
