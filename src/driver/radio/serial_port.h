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
  // Why a device could not be opened: it is not there, the user may not open it, another
  // program holds it, it failed to open for another reason, or its line settings could
  // not be set.
  enum class OpenError { kNone, kMissing, kPermission, kHeld, kOpen, kSetup };

  // Opens `device` (a path such as /dev/ttyUSB0 or a pseudo-terminal) and takes an
  // exclusive lock on it, as serial programs do, so that no second driver or terminal
  // shares the line. On failure (a device another program holds included) returns null
  // with the kind of failure and the system's reason.
  static std::unique_ptr<SerialPort> Open(const std::string& device, OpenError* error,
                                          std::string* reason);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Bytes waiting in the input queue (0 when the query fails).
  int BytesWaiting();
  void PurgeInput();
  void PurgeInputAndOutput();
  // Writes all bytes in one call; short writes and errors are not reported, as the
  // station's answer (or its absence) tells.
  void Write(std::string_view bytes);
  // One byte when one is waiting; never waits.
  std::optional<uint8_t> ReadOne();

  // The device hung up or went away (an unplugged adapter, a closed pseudo-terminal): a
  // query, read or write failed the way only a lost line does. Nothing on this handle
  // works again; the device has to be opened anew.
  bool lost() const { return !lost_reason_.empty(); }
  const std::string& lost_reason() const { return lost_reason_; }
  // Records a hang-up seen elsewhere (a poll reporting POLLHUP or POLLERR).
  void MarkLost(const std::string& reason);

  int fd() const { return fd_; }
  const std::string& device() const { return device_; }

 private:
  SerialPort(int fd, std::string device) : fd_(fd), device_(std::move(device)) {}
  // Marks the line lost when `error` (an errno) says the device is gone.
  void NoteError(int error);

  int fd_;
  std::string device_;
  std::string lost_reason_;
};

}  // namespace driver
