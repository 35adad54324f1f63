// Fuzz target: the translation of request data into request-file lines and of reply lines
// into screens. The first byte is the request code, the second the last packet's length;
// the rest is the data. Nothing crashes, every line is one line, every screen fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/radio/row_wrap.h"
#include "driver/translate/reply_screens.h"
#include "driver/translate/request_file.h"
#include "exchange/text_lines.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t code = data[0];
  const size_t item_length = data[1];
  std::string_view request(reinterpret_cast<const char*>(data) + 2, size - 2);

  exchange::Lines lines = driver::RequestLines(code, "001", request, item_length);
  Check(!lines.empty() && lines[0] == driver::RequestHeader(code, "001"));
  if (code == driver::kCodeOrder && !request.empty()) {
    size_t width = item_length > 0 ? item_length : driver::kOrderItemWidth;
    Check(lines.size() == 1 + (request.size() + width - 1) / width);
  }

  // The same bytes as a gateway reply: screens of at most 50 bytes covering every line.
  driver::TDcjXx handheld;
  exchange::Lines reply = exchange::SplitLines(request);
  size_t count = driver::LayoutReply(reply, handheld);
  Check(count == handheld.Screens.size() && count >= 1);
  size_t total = 0;
  for (const std::string& screen : handheld.Screens) {
    Check(!screen.empty() && screen.size() <= driver::kScreenBytes);
    total += screen.size();
  }
  Check(total % driver::kRowBytes == 0);
  return 0;
}
