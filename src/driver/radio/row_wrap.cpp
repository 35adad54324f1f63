#include "driver/radio/row_wrap.h"

namespace driver {

std::string WrapRows(std::string_view text) {
  std::string out(text);
  // Positions are 1-based as the handheld counts columns; `row` is the start of the row.
  size_t row = 1;
  while (row < out.size()) {
    size_t n = out.size();
    size_t end = std::min(n, row + kRowBytes - 1);
    bool first_half = false;
    for (size_t i = row; i <= end; ++i) {
      unsigned char byte = static_cast<unsigned char>(out[i - 1]);
      if (first_half)
        first_half = false;
      else if (byte > 0x80)
        first_half = true;
    }
    row = std::min(n, row + kRowBytes);
    // Only a full row that ends on a first half is fixed: the space pushes the first half
    // to the start of the next row.
    if (first_half && row % kRowBytes == 1) out.insert(row - 2, 1, ' ');
  }
  return out;
}

}  // namespace driver
