/*
 * Builds and checks the radio frames exchanged with the handhelds. Each frame starts with a start
 * byte, the address and its complement; all but the poll frames add a code and its complement, and
 * data frames then carry a length byte, the payload, a checksum and an end byte. SealFrame turns a
 * head plus payload into a full frame, and every data-frame builder ends through it, while
 * ControlFrame builds the frames without data. ParseFrame checks an answer against the expected
 * address and returns its code and payload; small helpers give the clock stamp, a handheld's
 * address, airtime and hex dumps.
 */
#include "driver/radio/frame.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "driver/radio/row_wrap.h"
#include "exchange/columns.h"

namespace driver {
namespace {

char B(int value) {
  return static_cast<char>(static_cast<uint8_t>(value));
}

uint8_t U(char c) {
  return static_cast<uint8_t>(c);
}

// Start, address, complement, code, complement: the head every full and control frame has.
Bytes Head(uint8_t address, uint8_t code) {
  // Each complement is 255 minus the byte: address 3 gives 252.
  return Bytes{B(kFrameStart), B(address), B(255 - address), B(code), B(255 - code)};
}

// Cuts `text` to at most `limit` bytes without leaving the first half of a character.
std::string CutWhole(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t end = 0;
  while (end < limit) {
    // A byte above 0x80 is counted as the lead of a two-byte character, so a character that would
    // cross the limit is left out whole: with limit 3 and two such characters, `end` stops at 2.
    size_t width = U(text[end]) > 0x80 ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  return std::string(text.substr(0, end));
}

}  // namespace

uint8_t Checksum(std::string_view payload) {
  unsigned sum = 0;
  for (char c : payload) sum += U(c);
  // The sum of the payload bytes modulo 128, plus one, so the checksum lies in 1 to 128: bytes
  // 0x01 and 0x02 give 4.
  return static_cast<uint8_t>(sum % 128 + 1);
}

double TransmissionMs(size_t bytes) {
  // Eight bytes are added to the count, at 960 bytes per second: 52 bytes take (52 + 8) * 1000 /
  // 960 = 62.5 ms.
  return (static_cast<double>(bytes) + 8.0) * 1000.0 / 960.0;
}

Bytes BuildFrame(uint8_t address, uint8_t code, uint8_t total, uint8_t number,
                 std::string_view text) {
  Bytes partial = Head(address, code);
  partial += B(total);
  partial += B(number);
  // Text beyond kScreenBytes is cut off, so one frame carries one screen at most.
  partial += text.substr(0, kScreenBytes);
  return SealFrame(partial);
}

Bytes ControlFrame(uint8_t address, uint8_t code) {
  // A poll frame has no code: start, address, complement and end, four bytes.
  if (code == kCodePoll) return Bytes{B(kFrameStart), B(address), B(255 - address), B(kFrameEnd)};
  Bytes frame = Head(address, code);
  frame += B(kFrameEnd);
  return frame;
}

Bytes SealFrame(std::string_view partial) {
  // A partial frame of five bytes or fewer has no payload and is returned unchanged, unsealed.
  if (partial.size() < 6) return Bytes(partial);
  std::string_view payload = partial.substr(5);
  Bytes frame(partial.substr(0, 5));
  // One byte, the payload's length; head, length, payload, checksum and end follow each other in
  // this order.
  frame += B(static_cast<int>(payload.size()));
  frame += payload;
  frame += B(Checksum(payload));
  frame += B(kFrameEnd);
  return frame;
}

ParsedFrame ParseFrame(uint8_t address, std::string_view frame) {
  ParsedFrame result;
  // The head is five bytes; a frame that ends before them is incomplete.
  if (frame.size() < 4 || U(frame[0]) != kFrameStart) return result;
  if (U(frame[1]) != address || U(frame[2]) != 255 - address) return result;
  uint8_t code = U(frame[3]);
  // This answer is accepted on four bytes alone, before the code range and the code's complement
  // are checked.
  if (code == kNoCode) {  // the poll answer: nothing to send
    result.valid = true;
    return result;
  }
  // Codes outside 1 to 200 make the frame invalid.
  if (code < 1 || code > 200) return result;
  result.code = code;
  if (frame.size() < 6 || U(frame[4]) != 255 - code) return result;
  std::string_view rest = frame.substr(5);
  if (U(rest.back()) != kFrameEnd) return result;
  uint8_t length = U(rest[0]);
  // A length byte equal to kFrameEnd marks a control frame, the head followed by the end byte; its
  // payload is that end byte alone.
  if (length == kFrameEnd) {  // a control frame: code without data
    result.valid = true;
    result.payload = Bytes(1, B(kFrameEnd));
    return result;
  }
  // A data frame's rest holds the length byte, the payload, the checksum and the end byte, so it
  // is exactly length + 3 bytes.
  if (rest.size() != size_t{length} + 3) return result;
  std::string_view payload = rest.substr(1, length);
  if (U(rest[1 + length]) != Checksum(payload)) return result;
  result.valid = true;
  result.payload = Bytes(payload);
  return result;
}

LocalTime CurrentLocalTime() {
  // localtime_r fills a local struct, so concurrent callers do not share one; the year becomes the
  // full year and the month counts from 1, while the weekday keeps 0 for Sunday.
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     parts.tm_wday};
}

Bytes PowerOnFrame(uint8_t address, const LocalTime& time, std::string_view name) {
  char stamp[40];
  // Two-digit year, weekday + 1 (Sunday gives 1) as one digit, then month, day, hour, minute and
  // second with two digits each: 2 + 1 + 10 = 13 bytes, the 13 taken below.
  std::snprintf(stamp, sizeof stamp, "%02d%d%02d%02d%02d%02d%02d", time.year % 100,
                time.weekday + 1, time.month % 100, time.day % 100, time.hour % 100,
                time.minute % 100, time.second % 100);
  std::string cut = CutWhole(name, kRowBytes);
  // The name is centred in kRowBytes: half the spare room goes before it and resize fills the rest
  // after it, so 5 spare bytes give 2 spaces before and 3 after.
  size_t before = (kRowBytes - cut.size()) / 2;
  std::string field = std::string(before, ' ') + cut;
  field.resize(kRowBytes, ' ');
  Bytes partial = Head(address, kCodePowerOn);
  // The two bytes fill the places where BuildFrame puts total and number, both 1 here.
  partial += "\x01\x01";
  partial += std::string_view(stamp, 13);
  partial += field;
  return SealFrame(partial);
}

Bytes LoginAnswerFrame(uint8_t address, uint8_t code, uint8_t result, std::string_view name) {
  // The name is cut or padded with spaces to exactly 10 bytes.
  std::string field(name.substr(0, 10));
  field.resize(10, ' ');
  Bytes partial = Head(address, code);
  partial += "\x01\x01";
  partial += B(result);
  partial += field;
  return SealFrame(partial);
}

Bytes MessageFrame(uint8_t address, std::string_view sender, std::string_view text) {
  // The sender is trimmed, cut to three bytes and padded with spaces to exactly three.
  std::string from = exchange::Trim(sender).substr(0, 3);
  from.resize(3, ' ');
  Bytes partial = Head(address, kCodeMessage);
  partial += "\x01\x01";
  partial += from;
  // L is one byte: a text beyond 245 bytes would not fit the frame.
  partial += WrapRows(text).substr(0, 245);
  return SealFrame(partial);
}

Bytes TestFrame(uint8_t address, uint8_t sequence) {
  Bytes partial = Head(address, kCodeTest);
  partial += B(sequence);
  // The test payload is the sequence byte followed by the bytes 1 to 52, 53 bytes in all.
  for (int i = 1; i <= 52; ++i) partial += B(i);
  return SealFrame(partial);
}

Bytes DownloadRecordFrame(uint8_t content_code, int total, int number, std::string_view record) {
  Bytes partial = Head(kBroadcast, content_code);
  // Total and number are each split into two base-200 digits, each plus one, so for non-negative
  // values no byte is 0: 450 gives 51 and then 3.
  partial += B(total % 200 + 1);
  partial += B(total / 200 + 1);
  partial += B(number % 200 + 1);
  partial += B(number / 200 + 1);
  partial += record;
  return SealFrame(partial);
}

uint8_t AddressOf(std::string_view number) {
  std::string digits = exchange::Trim(number);
  int value = 0;
  // After trimming, only a whole decimal number from 1 to 255 is an address: "007" gives 7, while
  // "0", "256", "12a" and an empty text give 0.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 255)
    return 0;
  return static_cast<uint8_t>(value);
}

std::string HexLine(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Two uppercase hex digits per byte with no separators: the bytes 0x0A and 0xFF give "0AFF".
    line += kDigits[U(c) >> 4];
    line += kDigits[U(c) & 15];
  }
  return line;
}

}  // namespace driver
