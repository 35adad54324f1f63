// Frames of the radio link between the driver and the handhelds: the builders of every
// frame the driver sends and the parser of one received frame. A full frame is
// 0x00, A, 255-A, C, 255-C, L, payload (L bytes), checksum, 0xFF; the poll and the control
// frames are short forms without L, payload and checksum.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace driver {

// A frame is a byte string; std::string keeps GBK text and binary bytes alike.
using Bytes = std::string;

inline constexpr uint8_t kFrameStart = 0x00;
inline constexpr uint8_t kFrameEnd = 0xFF;
inline constexpr uint8_t kNoCode = 0xFF;     // "nothing to send"
inline constexpr uint8_t kBroadcast = 0xFE;  // download records go to all handhelds
inline constexpr size_t kScreenBytes = 50;   // one reply screen

// Control codes.
inline constexpr uint8_t kCodePoll = 0;
inline constexpr uint8_t kCodeAck = 1;           // "上一包接受正常无误码"
inline constexpr uint8_t kCodeResend = 2;        // "上一包有误码，请求重"
inline constexpr uint8_t kCodePreviousPage = 3;  // to the driver; to a handheld: messages wait
inline constexpr uint8_t kCodeNextPage = 4;      // to the driver; to a handheld: download over
inline constexpr uint8_t kCodeMessagesWaiting = 3;
inline constexpr uint8_t kCodeDownloadEnd = 4;
inline constexpr uint8_t kCodePowerOn = 5;
inline constexpr uint8_t kCodeOrder = 18;
inline constexpr uint8_t kCodeMessage = 28;
inline constexpr uint8_t kCodeLogin = 29;
inline constexpr uint8_t kCodePassword = 30;
inline constexpr uint8_t kCodeFlashError = 33;
inline constexpr uint8_t kCodeDownloadNotice = 35;
inline constexpr uint8_t kCodeTest = 0x55;
inline constexpr uint8_t kCodeMessageDelivery = 0xFD;  // driver internal: deliver the outbox

// (sum of the payload bytes modulo 128) + 1, so 1 to 128.
uint8_t Checksum(std::string_view payload);

// Milliseconds the radio needs for a frame of `bytes` bytes at 960 bytes a second, with
// the station's 8 bytes of framing overhead: (n + 8) * 1000 / 960.
double TransmissionMs(size_t bytes);

// A full frame whose payload is T, S and `text` (at most one 50-byte screen).
Bytes BuildFrame(uint8_t address, uint8_t code, uint8_t total, uint8_t number,
                 std::string_view text);

// The poll (code 0) or a control frame without data.
Bytes ControlFrame(uint8_t address, uint8_t code);

// Completes start, address, complement, code, complement and payload into a full frame:
// inserts L after the fifth byte, appends the checksum and 0xFF. Fewer than 6 bytes are
// returned unchanged.
Bytes SealFrame(std::string_view partial);

struct ParsedFrame {
  bool valid = false;
  uint8_t code = kNoCode;
  Bytes payload;  // a control frame's payload is the single byte 0xFF
};

// Checks one received frame (from its 0x00 to its 0xFF) against the expected address.
ParsedFrame ParseFrame(uint8_t address, std::string_view frame);

// Power-on answer: 0x01, 0x01, the 13 characters YY W MMDDHHNNSS (W = 1 Sunday to
// 7 Saturday), and `name` centred in 20 bytes. A name longer than 20 bytes is cut to 20
// (without splitting a double-byte character), since the checksum covers only 33 text bytes.
struct LocalTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 0 Sunday to 6 Saturday
};
LocalTime CurrentLocalTime();
Bytes PowerOnFrame(uint8_t address, const LocalTime& time, std::string_view name);

// Login or password answer: 0x01, 0x01, result (1 success, 2 failure), name in 10 bytes.
Bytes LoginAnswerFrame(uint8_t address, uint8_t code, uint8_t result, std::string_view name);

// Message to a handheld: 0x01, 0x01, the sender (trimmed, padded to 3 characters), and the
// text wrapped into rows of 20 bytes.
Bytes MessageFrame(uint8_t address, std::string_view sender, std::string_view text);

// Test frame with its sequence byte, then 1, 2, ... 52.
Bytes TestFrame(uint8_t address, uint8_t sequence);

// Download record: counts split in base 200 with 1 added to each part.
Bytes DownloadRecordFrame(uint8_t content_code, int total, int number, std::string_view record);

// The handheld number as an address; 0 for a text that is not a number of 1 to 255.
uint8_t AddressOf(std::string_view number);

// Every byte as two upper-case hex digits without separators ("000AF5FF"): the monitor form.
std::string HexLine(std::string_view bytes);

}  // namespace driver
