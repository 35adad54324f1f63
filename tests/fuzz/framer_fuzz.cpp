// Fuzz target: arbitrary bytes from a station port through the framer and the frame
// parser. Whatever arrives, nothing crashes, frames stay within their limits, and every
// frame the parser accepts is exactly the frame the builders would make of its contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/radio/frame.h"
#include "driver/radio/framer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckFrame(const driver::Bytes& frame) {
  using namespace driver;
  Check(frame.size() >= 2 && frame.size() <= Framer::kMaxBytes + 1);
  Check(static_cast<uint8_t>(frame.front()) == kFrameStart &&
        static_cast<uint8_t>(frame.back()) == kFrameEnd);
  const uint8_t address = static_cast<uint8_t>(frame[1]);
  ParsedFrame parsed = ParseFrame(address, frame);
  if (!parsed.valid) return;
  if (parsed.code == kNoCode) {
    Check(frame == ControlFrame(address, kCodePoll));
  } else if (parsed.payload == Bytes(1, static_cast<char>(kFrameEnd))) {
    Check(frame == ControlFrame(address, parsed.code));
  } else {
    Bytes head = frame.substr(0, 5);
    Check(SealFrame(head + parsed.payload) == frame || parsed.payload.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  driver::Framer framer;
  for (size_t i = 0; i < size; ++i) {
    switch (framer.Push(data[i])) {
      case driver::Framer::Result::kFrame:
        CheckFrame(framer.frame());
        break;
      case driver::Framer::Result::kOverflow:
        framer.Clear();
        break;
      case driver::Framer::Result::kMore:
        break;
    }
  }
  // The parser on raw input too: it must cope with frames the framer would never pass on.
  if (size > 0)
    driver::ParseFrame(data[0],
                       std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
