// Turns the byte stream of a station port into frames. Reads may split a frame anywhere,
// there may be leading garbage or a frame cut short by a fresh start byte, and a noisy
// line may never send the end byte: bytes before a 0x00 are dropped, every 0x00 starts the
// frame again, 0xFF ends it, and a frame that grows beyond 201 bytes is given up.
#pragma once

#include <cstdint>

#include "driver/radio/frame.h"

namespace driver {

class Framer {
 public:
  enum class Result { kMore, kFrame, kOverflow };
  static constexpr size_t kMaxBytes = 200;  // more than this before the end byte: overflow

  // Takes one received byte. kFrame: frame() holds a whole frame from 0x00 to 0xFF.
  // kOverflow: the frame in progress exceeded the limit; the byte is not kept. The byte
  // after a whole frame starts afresh (it is garbage unless it is a start byte).
  Result Push(uint8_t byte);

  const Bytes& frame() const { return buffer_; }
  void Clear() {
    buffer_.clear();
    complete_ = false;
  }

 private:
  Bytes buffer_;
  bool complete_ = false;
};

}  // namespace driver
