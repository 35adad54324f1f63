/*
 * Cuts a station's byte stream into frames from each 0x00 to the next 0xFF, giving up once a frame
 * passes kMaxBytes.
 */
#include "driver/radio/framer.h"

namespace driver {

Framer::Result Framer::Push(uint8_t byte) {
  if (complete_) Clear();
  if (byte == kFrameStart) {
    buffer_.assign(1, static_cast<char>(byte));
    return Result::kMore;
  }
  // The size is checked before appending: once 201 bytes are held, every further byte other than
  // 0x00 reports overflow until Clear.
  if (buffer_.size() > kMaxBytes) return Result::kOverflow;
  if (buffer_.empty()) return Result::kMore;  // garbage before a start byte
  buffer_ += static_cast<char>(byte);
  complete_ = byte == kFrameEnd;
  return complete_ ? Result::kFrame : Result::kMore;
}

}  // namespace driver
