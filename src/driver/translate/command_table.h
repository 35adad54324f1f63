// The handhelds' request codes: each code's four-byte command name (the first field of the
// request file's header) and the byte widths that cut its data into fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

struct CommandInfo {
  std::string name;         // exactly 4 bytes, GBK
  std::vector<int> widths;  // field widths in bytes; empty: no fields
};

// The entry of `code`; codes without an entry give the name "NOFu" without fields.
const CommandInfo& CommandOf(uint8_t code);

// The order item's field widths and the column (1-based) of its 3-byte time of day in the
// joined line.
inline constexpr size_t kOrderTimeColumn = 38;

}  // namespace driver
