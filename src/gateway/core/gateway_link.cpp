#include "gateway/core/gateway_link.h"

#include <cerrno>

#include "exchange/columns.h"
#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/core/driver_process.h"
#include "gateway/core/log.h"

namespace gateway {

using exchange::G;
using exchange::JoinPath;

namespace {

// Senders remembered as already logged; the set starts over beyond this, so a flood of
// short-lived processes cannot grow it without end.
constexpr size_t kRefusedSendersKept = 1024;

}  // namespace

GatewayLink::GatewayLink(DriverSite driver, Logger& log, RequestHandler requests)
    : driver_(std::move(driver)),
      site_folder_(driver_.site_folder),
      exchange_folder_(exchange::ExchangeFolder(site_folder_)),
      log_(log),
      requests_(std::move(requests)) {}

bool GatewayLink::PostToPeer(int64_t msg, int64_t wparam, int64_t lparam) {
  return exchange::PostLinkMessage(site_folder_, peer_.load(), {msg, wparam, lparam});
}

bool GatewayLink::IsDriverHandshake(const exchange::LinkMessage& message) const {
  return message.msg == exchange::kWmLink && message.sender > 0 &&
         message.wparam == message.sender && message.lparam == message.sender &&
         IsDriverProcess(message.sender, driver_);
}

bool GatewayLink::PeerGone() const {
  return !IsDriverProcess(peer_, driver_) ||
         !exchange::IsEndpointAlive(site_folder_, std::to_string(peer_.load()));
}

void GatewayLink::Bind(int64_t endpoint) {
  if (peer_ == 0) {
    log_.WriteLog(Logger::kNormal, G("通讯程序已连接，端点:") + std::to_string(endpoint));
  } else {
    log_.WriteLog(Logger::kNormal, G("通讯程序已重新连接，端点:") + std::to_string(endpoint) +
                                       G("（原端点") + std::to_string(peer_.load()) +
                                       G("已不存在）"));
  }
  peer_ = endpoint;
  peer_run_ = ProcessRunId(endpoint);
  refused_senders_.erase(endpoint);
  retired_.erase(endpoint);  // the number of an ended driver, given to a new one
}

void GatewayLink::Refuse(const exchange::LinkMessage& message) {
  if (refused_senders_.count(message.sender) != 0) return;
  if (refused_senders_.size() >= kRefusedSendersKept) refused_senders_.clear();
  refused_senders_.insert(message.sender);
  // A driver of this folder whose file was replaced is told apart from a stranger: the
  // watchdog replaces it.
  const bool replaced = ClassifyDriver(message.sender, driver_) == DriverRun::kReplaced;
  log_.WriteLog(Logger::kNormal,
                (replaced ? G("忽略运行旧程序文件的通讯程序的消息（将由新程序替换），发送进程:")
                          : G("忽略非通讯程序的消息，发送进程:")) +
                    std::to_string(message.sender) + G(" 消息:") + std::to_string(message.msg) +
                    "/" + std::to_string(message.lparam));
}

void GatewayLink::Retire(int64_t pid) {
  if (peer_ == pid) peer_ = 0;
  if (retired_.size() >= kRefusedSendersKept) retired_.clear();
  retired_.insert(pid);
}

bool GatewayLink::OnMessage(const exchange::LinkMessage& message) {
  if (message.sender != peer_ || peer_ == 0) {
    // Not the bound driver: only a driver's handshake counts, and only while no live
    // driver is bound.
    if (IsDriverHandshake(message) && (peer_ == 0 || PeerGone()))
      Bind(message.sender);
    else if (retired_.count(message.sender) == 0)
      Refuse(message);
    return false;
  }
  if (message.msg == exchange::kWmClose) return true;
  if (message.msg != exchange::kWmLink) return false;  // anything else is not for the link
  if (message.wparam == peer_ && message.lparam == peer_) return false;  // greeted again
  switch (message.lparam) {
    case exchange::kLinkPing:
      PostToPeer(exchange::kWmLink, 0, exchange::kLinkPing);
      break;
    case exchange::kLinkLogin:
      AnswerLoginCheck();
      break;
    default:
      if (message.lparam < exchange::kFirstSlot || message.lparam > exchange::kLastSlot) {
        // The driver awaits replies of slots 1 to 8 only: a request it cannot receive the
        // reply of must not be executed.
        log_.WriteLog(Logger::kNormal,
                      G("忽略通道号超出1-8的请求：") + std::to_string(message.lparam));
        break;
      }
      requests_(message.lparam, peer_run_);
  }
  return false;
}

bool GatewayLink::ExchangeFolderReady() {
  std::string error;
  if (exchange::PrepareExchangeFolder(site_folder_, &error)) return true;
  log_.WriteLog(Logger::kNormal, G("交换文件夹不可用：") + exchange::ToGbk(error));
  return false;
}

void GatewayLink::AnswerLoginCheck() {
  if (!ExchangeFolderReady()) return;
  std::string path = JoinPath(exchange_folder_, exchange::kLoginCheckFile);
  exchange::Lines lines;
  exchange::FileRead read = exchange::ReadExchangeLines(path, lines);
  if (read != exchange::FileRead::kOk && read != exchange::FileRead::kMissing)
    log_.WriteLog(Logger::kNormal,
                  G("读取登录校验文件失败：") + path + " " + exchange::DescribeFileRead(read));
  bool accepted = false;
  if (!lines.empty() && login_check_) {
    // Operator code in columns 1-5, the password after it.
    const std::string& line = lines.front();
    accepted = login_check_(exchange::Trim(exchange::Columns(line, 1, 5)),
                            exchange::Trim(line.size() > 5 ? line.substr(5) : std::string()));
  }
  // The file held a password: the verdict replaces it (a new file, readable by this user
  // only; a link in its place is replaced, not followed).
  if (!exchange::WriteExchangeLines(path, {accepted ? "1" : "0"})) {
    log_.WriteLog(Logger::kNormal,
                  G("写入登录校验文件失败：") + exchange::DescribeFileWrite(path, errno));
    return;
  }
  PostToPeer(exchange::kWmLink, 0, exchange::kLinkLogin);
}

}  // namespace gateway
