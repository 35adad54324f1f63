// CommandProcessor turns the lines of a request file into the lines of its reply: it logs
// the request, dispatches on the command code (without regard to letter case) and turns
// every error of a handler into the reply "处理未完成！".
#pragma once

#include <string_view>

#include "exchange/text_lines.h"
#include "gateway/commands/command_request.h"

namespace gateway {

// True when `text`, trimmed, holds only the digits 0 to 9 (an empty text too).
bool IsAllDigits(std::string_view text);

class CommandProcessor {
 public:
  explicit CommandProcessor(CommandContext& context) : context_(context) {}

  // Turns `lines` (the request, at least the header) into the reply lines in place.
  // True when a handler ran to its normal end; false for a code without handler, a
  // refused order and a failed handler. Never throws.
  bool Process(exchange::Lines& lines);

 private:
  CommandContext& context_;
};

}  // namespace gateway
