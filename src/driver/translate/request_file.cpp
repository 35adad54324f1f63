#include "driver/translate/request_file.h"

#include <cstdio>

#include "driver/translate/command_table.h"
#include "exchange/columns.h"

namespace driver {
namespace {

// One order item as its line: fields joined, the three time bytes (each sent as its value
// plus 1, so that no byte is 0) written as HH:MM:SS, the line trimmed.
std::string OrderLine(std::string_view item) {
  std::string line = SplitFields(item, CommandOf(kCodeOrder).widths);
  size_t at = kOrderTimeColumn - 1;
  if (line.size() >= at + 3) {
    char time[40];
    auto part = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(line[at + i])) - 1; };
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", part(0), part(1), part(2));
    line.replace(at, 3, time);
  }
  return exchange::Trim(line);
}

}  // namespace

std::string RequestHeader(uint8_t code, const std::string& number) {
  return CommandOf(code).name + " " + number;
}

std::string SplitFields(std::string_view data, const std::vector<int>& widths) {
  std::string line;
  size_t at = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += ' ';
    size_t width = static_cast<size_t>(widths[i]);
    if (at < data.size()) line += data.substr(at, width);
    at += width;
  }
  return line;
}

exchange::Lines RequestLines(uint8_t code, const std::string& number, std::string_view data,
                             size_t item_length) {
  exchange::Lines lines{RequestHeader(code, number)};
  if (data.empty()) return lines;
  if (code == kCodeOrder) {
    size_t width = item_length > 0 ? item_length : kOrderItemWidth;
    for (size_t at = 0; at < data.size(); at += width)
      lines.push_back(OrderLine(data.substr(at, width)));
    return lines;
  }
  std::string fields(data);
  // A message to the front desk: 01 when it ends with the byte 0x01, otherwise 02.
  if (code == kCodeMessage && fields.compare(0, 3, "200") == 0)
    fields = std::string("200") + (fields.back() == '\x01' ? "01" : "02");
  lines.push_back(SplitFields(fields, CommandOf(code).widths));
  return lines;
}

}  // namespace driver
