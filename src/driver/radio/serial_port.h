// One serial device opened the way a base station needs it: exclusive, raw, 19200 baud,
// 8 data bits, no parity, one stop bit, and reads that never wait. The only code that
// touches a serial device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace driver {

class SerialPort {
 public:
  enum class OpenError { kNone, kOpen, kSetup };

  // Opens `device` (a path such as /dev/ttyUSB0 or a pseudo-terminal). On failure returns
  // null with the kind of failure and the system's reason.
  static std::unique_ptr<SerialPort> Open(const std::string& device, OpenError* error,
                                          std::string* reason);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Bytes waiting in the input queue (0 when the query fails).
  int BytesWaiting() const;
  void PurgeInput();
  void PurgeInputAndOutput();
  // Writes all bytes in one call; short writes and errors are not reported, as the
  // station's answer (or its absence) tells.
  void Write(std::string_view bytes);
  // One byte when one is waiting; never waits.
  std::optional<uint8_t> ReadOne();

  int fd() const { return fd_; }
  const std::string& device() const { return device_; }

 private:
  SerialPort(int fd, std::string device) : fd_(fd), device_(std::move(device)) {}
  int fd_;
  std::string device_;
};

}  // namespace driver
