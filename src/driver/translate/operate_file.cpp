#include "driver/translate/operate_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "exchange/columns.h"
#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"

namespace driver {
namespace {

constexpr int kAttempts = 31;  // the first try and 30 retries
constexpr std::chrono::milliseconds kRetryPause{5};

}  // namespace

std::string BusyText() {
  return exchange::G("系统繁忙,请稍后重试!");
}

TOperateFile::TOperateFile(std::string site_folder, const std::atomic<int64_t>& gateway,
                           exchange::ThreadQueue& queue)
    : site_folder_(std::move(site_folder)),
      exchange_folder_(exchange::ExchangeFolder(site_folder_)),
      gateway_(gateway),
      queue_(queue) {
  exchange::PrepareExchangeFolder(site_folder_, nullptr);
}

void TOperateFile::SendRequest(int64_t slot, const exchange::Lines& lines, bool announce) {
  // Created or tightened to this user on every request: a login request carries a password.
  // A TXT/ that is a link to elsewhere gets nothing written into it; the gateway refuses it
  // as well, so the handheld reads the busy text.
  const bool folder_ready = exchange::PrepareExchangeFolder(site_folder_, nullptr);
  std::string reply = exchange::JoinPath(exchange_folder_, exchange::ReplyFileName(slot));
  for (int attempt = 0; folder_ready && attempt < kAttempts; ++attempt) {
    if (::unlink(reply.c_str()) == 0 || errno == ENOENT) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  std::string request = exchange::JoinPath(exchange_folder_, exchange::RequestFileName(slot));
  for (int attempt = 0; folder_ready && attempt < kAttempts; ++attempt) {
    // A new file renamed into place: for this user only whatever mode an earlier file had,
    // never written through a link, and never seen half written by the gateway.
    if (exchange::WriteExchangeLines(request, lines)) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  if (announce)
    exchange::PostLinkMessage(site_folder_, gateway_.load(), {exchange::kWmLink, 0, slot});
}

bool TOperateFile::AwaitReply(const std::string& header, exchange::Lines& reply,
                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto message = queue_.Take(0, exchange::kThreadReply, left);
    if (!message) return false;
    if (message->msg == exchange::kWmQuit) return false;
    if (message->msg != exchange::kThreadReply || message->lparam < 1 || message->lparam > 8)
      continue;
    exchange::Lines lines;
    std::string path =
        exchange::JoinPath(exchange_folder_, exchange::ReplyFileName(message->lparam));
    // A reply of another slot or a stale file does not repeat our header: keep waiting.
    if (exchange::ReadExchangeLines(path, lines) == exchange::FileRead::kOk && !lines.empty() &&
        exchange::EqualsNoCase(lines.front(), header)) {
      reply = std::move(lines);
      return true;
    }
  }
}

exchange::Lines TOperateFile::Exchange(int64_t slot, const exchange::Lines& request) {
  SendRequest(slot, request);
  exchange::Lines reply;
  if (request.empty() || !AwaitReply(request.front(), reply) || reply.size() < 2)
    return {BusyText()};
  return exchange::Lines(reply.begin() + 1, reply.end());
}

bool TOperateFile::Ping(std::chrono::milliseconds timeout, const std::function<bool()>& stop) {
  // With a stop test the wait is taken in short slices so that a stop is seen at once.
  constexpr std::chrono::milliseconds kSlice{20};
  exchange::PostLinkMessage(site_folder_, gateway_.load(),
                            {exchange::kWmLink, 0, exchange::kLinkPing});
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (stop && stop())) return false;
    auto message = queue_.Take(exchange::kThreadPing, exchange::kThreadPing,
                               stop ? std::min(left, kSlice) : left);
    if (!message) continue;
    if (message->msg == exchange::kWmQuit) return false;
    if (message->lparam == exchange::kLinkPing) return true;
  }
}

}  // namespace driver
