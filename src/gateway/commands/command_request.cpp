/*
 * Carries a request's lines and the gateway services through a handler. ReadHeader must run before
 * code() and hand_no() mean anything. Field and RawField read fixed columns of any line. Reply
 * appends to the same vector, so handlers call KeepHeader before replying.
 */
#include "gateway/commands/command_request.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/log.h"
#include "gateway/mapping/lookups.h"

namespace gateway {

PosContext& CommandContext::pos() {
  // A gateway without a POS client makes any POS command throw here, which the processor turns
  // into a reply.
  if (pos_context == nullptr) throw CommandError(exchange::G("POS服务未设置"));
  return *pos_context;
}

Operator CommandRequest::HandOperator() {
  HandAccount account = GetHandAccount(context_.db, hand_no_);
  return Operator{account.account_token, account.account_code, account.account_name,
                  account.account_id};
}

void CommandRequest::ReadHeader() {
  // Header "KT   007" gives code "KT" from columns 1-4 and hand number "007" from columns 6-8;
  // column 5 is never read.
  code_ = Field(1, 1, 4);
  hand_no_ = Field(1, 6, 8);
}

std::string CommandRequest::RawField(size_t line, size_t first, size_t last) const {
  // Line numbers are 1-based, so both 0 and a line past the end throw.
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

void CommandRequest::Log(std::string_view text, int level) {
  context_.log.WriteLog(level, text);
}

void CommandRequest::ReplyOutcomeUnknown(const std::string& what, const std::string& detail) {
  std::string line = what + exchange::G("结果未知,请查单确认！");
  Reply(line);
  Log(line + detail);
}

void CommandRequest::LogEnd() {
  Log("=========================");
}

}  // namespace gateway
