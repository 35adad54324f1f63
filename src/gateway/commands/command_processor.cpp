#include "gateway/commands/command_processor.h"

#include <algorithm>
#include <exception>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/commands/login_commands.h"
#include "gateway/commands/order_commands.h"
#include "gateway/commands/order_line_commands.h"
#include "gateway/commands/print_commands.h"
#include "gateway/commands/query_commands.h"
#include "gateway/commands/table_commands.h"
#include "gateway/core/log.h"

namespace gateway {
namespace {

using exchange::G;
using Handler = bool (*)(CommandRequest&);

struct Command {
  const char* code;
  Handler run;
};

// Compared in this order; the first code that matches runs. A command whose handler is
// not built is simply absent and gets the "not handled" reply.
constexpr Command kCommands[] = {
    {"DL", RunLogin},
    {"XGMM", RunChangePassword},
    {"KT", RunOpenTable},
    {"XGTT", RunEditTableHeader},
    {"HT", RunChangeTable},
    {"BT", RunJoinTables},
    {"DC", RunOrder},
    {"TC", RunReturnDish},
    {"ZLQR", RunConfirmWeight},
    {"ZZCC", RunUrgeTable},
    {"CPCC", RunUrgeDish},
    {"CLCC", RunUrgeCategory},
    {"GT", RunServeDish},
    {"DXFD", RunPrintDefaultTicket},
    {"DJZD", RunPrintPreBill},
    {"ZDCX", RunBillQuery},
    {"THKX", RunTableFreeQuery},
    {"GQLB", RunSoldOutQuery},
    {"CT", RunBookingArrival},
    {"YDHZ", RunShiftBookingQuery},
    {"THYD", RunTableBookingQuery},
    {"KXHZ", RunFreeTableSummary},
    {"LBKX", RunFreeTableList},
};

// A request line as it goes into the log: the password columns of a login (DL, columns
// 17-24) and the whole data of a password change (XGMM) are replaced by '*', so no password
// reaches the log in the clear.
std::string LoggedLine(const exchange::Lines& lines, size_t index) {
  const std::string& line = lines[index];
  if (index != 1) return line;
  std::string code = exchange::Trim(exchange::Columns(lines[0], 1, 4));
  size_t from = exchange::EqualsNoCase(code, "DL")     ? 16
                : exchange::EqualsNoCase(code, "XGMM") ? 0
                                                       : line.size();
  std::string masked = line;
  for (size_t i = from; i < masked.size(); ++i)
    if (masked[i] != ' ') masked[i] = '*';
  return masked;
}

// The request's data lines stay in the "not handled" reply so the waiter sees what arrived.
// They are cut to kEchoBytes in all: a handheld screen holds 50 bytes and a reply at most
// 255 screens, so an unbounded echo (a 1 MB line) would bury the answer under thousands of
// screens and inflate the reply file and the log for nothing.
constexpr size_t kEchoBytes = 200;

// Cuts the data lines (after the header) to kEchoBytes together, never inside a GBK
// double-byte character; lines past the limit are dropped.
void BoundEcho(exchange::Lines& lines) {
  size_t left = kEchoBytes;
  size_t keep = 1;
  for (; keep < lines.size() && left > 0; ++keep) {
    std::string& line = lines[keep];
    if (line.size() <= left) {
      left -= line.size();
      continue;
    }
    size_t cut = 0;
    while (cut < line.size()) {
      size_t width = static_cast<unsigned char>(line[cut]) >= 0x81 ? 2 : 1;
      if (cut + width > left) break;
      cut += width;
    }
    line.resize(cut);
    left = 0;
  }
  lines.resize(std::min(lines.size(), keep));
}

}  // namespace

bool IsAllDigits(std::string_view text) {
  for (char c : exchange::Trim(text))
    if (c < '0' || c > '9') return false;
  return true;
}

bool CommandProcessor::Process(exchange::Lines& lines) {
  CommandRequest request(lines, context_);
  request.Log("T1-BEGIN---");
  for (size_t i = 0; i < lines.size(); ++i) request.Log(LoggedLine(lines, i));
  request.Log("T1-END---");
  try {
    request.ReadHeader();
    for (const auto& command : kCommands)
      if (exchange::EqualsNoCase(request.code(), command.code)) return command.run(request);
    BoundEcho(lines);
    request.Reply(G("收到,程序未处理！"));
    request.Log(G("收到,程序未处理：") + request.code());
    return false;
  } catch (const std::exception& error) {
    request.KeepHeader();
    request.Reply(G("处理未完成！"));
    request.Log(G("处理异常：") + error.what(), Logger::kError);
    return false;
  } catch (...) {
    request.KeepHeader();
    request.Reply(G("处理未完成！"));
    request.Log(G("处理异常：") + G("未知错误"), Logger::kError);
    return false;
  }
}

}  // namespace gateway
