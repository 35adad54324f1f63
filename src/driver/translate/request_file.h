// The request file the driver writes for the gateway: the header (command name, a space,
// the handheld number) and the request data cut into fixed-width fields.
#pragma once

#include <cstdint>
#include <string>

#include "driver/radio/frame.h"
#include "exchange/text_lines.h"

namespace driver {

// "DC   001": the command name of `code` in 4 bytes, a space, the handheld number.
std::string RequestHeader(uint8_t code, const std::string& number);

// The data split by `widths`, fields joined by single spaces and not trimmed. Short data
// gives short or empty trailing fields; data beyond the widths is dropped.
std::string SplitFields(std::string_view data, const std::vector<int>& widths);

// Width of one order item when the last packet carried none: the sum of the field widths.
inline constexpr size_t kOrderItemWidth = 40;

// The whole request file. `item_length` is the data length of the request's last packet:
// an order (code 18) is cut into items of that length, one line each, with the item's
// time of day written as HH:MM:SS. An order whose last packet was empty is cut into items
// of the full item width instead. Data that is empty gives the header alone.
exchange::Lines RequestLines(uint8_t code, const std::string& number, std::string_view data,
                             size_t item_length);

}  // namespace driver
