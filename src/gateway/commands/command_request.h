// What a command handler works with: the request lines (which become the reply lines),
// the command code and handheld number taken from the header, and the gateway's services.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "exchange/text_lines.h"
#include "gateway/posapi/pos_context.h"

namespace gateway {

class Logger;
class Database;
struct Config;

// An error of a handler; its message (GBK) is logged after "处理异常：".
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The gateway's services a handler may use.
struct CommandContext {
  Logger& log;
  const Config& config;
  Database& db;
  PosContext* pos_context = nullptr;  // the POS server client; null where none is set up
  // The driver's slot the requests come from (slot n = its port COMn); 0 where none is.
  int slot = 0;

  PosContext& pos();
};

class CommandRequest {
 public:
  CommandRequest(exchange::Lines& lines, CommandContext& context)
      : lines_(lines), context_(context) {}

  exchange::Lines& lines() { return lines_; }
  CommandContext& context() { return context_; }
  const std::string& code() const { return code_; }
  const std::string& hand_no() const { return hand_no_; }

  // Takes the command code (columns 1-4) and handheld number (columns 6-8) of line 1,
  // trimmed. Throws CommandError when there is no line 1.
  void ReadHeader();

  // Columns `first`..`last` of line `line` (1-based; line 1 is the header), not trimmed.
  // Throws CommandError when the request has no such line.
  std::string RawField(size_t line, size_t first, size_t last) const;
  // The same, trimmed.
  std::string Field(size_t line, size_t first, size_t last) const;

  // Removes every line after the header.
  void KeepHeader();
  // Appends one reply line.
  void Reply(std::string_view text) { lines_.emplace_back(text); }
  // Level-1 log line; Logger::kError for a failed request.
  void Log(std::string_view text, int level = 1);
  // The separator that ends every handler's normal run.
  void LogEnd();
  // The reply and log line of an operation whose request reached the POS without an answer
  // coming back: `what` + "结果未知,请查单确认！" ("点菜结果未知,请查单确认！"). The log line
  // adds `detail` (the table and dish), so the bill to check can be found.
  void ReplyOutcomeUnknown(const std::string& what, const std::string& detail);

  // The account the handheld last logged in with (empty values when it never did), as the
  // POS operations take it.
  Operator HandOperator();

 private:
  exchange::Lines& lines_;
  CommandContext& context_;
  std::string code_;
  std::string hand_no_;
};

}  // namespace gateway
