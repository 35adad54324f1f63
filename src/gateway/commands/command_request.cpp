#include "gateway/commands/command_request.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/log.h"

namespace gateway {

void CommandRequest::ReadHeader() {
  code_ = Field(1, 1, 4);
  hand_no_ = Field(1, 6, 8);
}

std::string CommandRequest::RawField(size_t line, size_t first, size_t last) const {
  if (line < 1 || line > lines_.size())
    throw CommandError(exchange::G("请求缺少第") + std::to_string(line) + exchange::G("行"));
  return exchange::Columns(lines_[line - 1], first, last);
}

std::string CommandRequest::Field(size_t line, size_t first, size_t last) const {
  return exchange::Trim(RawField(line, first, last));
}

void CommandRequest::KeepHeader() {
  while (lines_.size() > 1) lines_.pop_back();
}

void CommandRequest::Log(std::string_view text) { context_.log.WriteLog(Logger::kNormal, text); }

void CommandRequest::LogEnd() { Log("========================="); }

}  // namespace gateway
