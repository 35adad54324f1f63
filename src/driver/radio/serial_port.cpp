#include "driver/radio/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace driver {

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device, OpenError* error,
                                             std::string* reason) {
  *error = OpenError::kNone;
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenError::kOpen;
    *reason = std::strerror(errno);
    return nullptr;
  }
  // No second opener while we run; the call fails harmlessly on devices without it.
  ::ioctl(fd, TIOCEXCL);
  termios settings{};
  bool ok = ::tcgetattr(fd, &settings) == 0;
  if (ok) {
    // Raw bytes: no line editing, echo, character translation or signals, which would
    // corrupt binary frames. Hardware flow control stays as the device had it.
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ok = ::cfsetispeed(&settings, B19200) == 0 && ::cfsetospeed(&settings, B19200) == 0 &&
         ::tcsetattr(fd, TCSANOW, &settings) == 0;
  }
  if (!ok) {
    *error = OpenError::kSetup;
    *reason = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(new SerialPort(fd, device));
}

SerialPort::~SerialPort() {
  ::close(fd_);
}

int SerialPort::BytesWaiting() const {
  int count = 0;
  if (::ioctl(fd_, FIONREAD, &count) != 0) return 0;
  return count;
}

void SerialPort::PurgeInput() {
  ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::PurgeInputAndOutput() {
  ::tcflush(fd_, TCIOFLUSH);
}

void SerialPort::Write(std::string_view bytes) {
  [[maybe_unused]] ssize_t written = ::write(fd_, bytes.data(), bytes.size());
}

std::optional<uint8_t> SerialPort::ReadOne() {
  uint8_t byte;
  if (::read(fd_, &byte, 1) != 1) return std::nullopt;
  return byte;
}

}  // namespace driver
