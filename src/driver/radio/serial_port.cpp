#include "driver/radio/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace driver {
namespace {

// Errors after which a terminal handle is dead: the line hung up or the device vanished.
bool MeansLost(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

// The kind of an open() failure: ENXIO and ENODEV are device nodes without a device behind
// them (an adapter unplugged), EBUSY a line another program opened exclusively.
SerialPort::OpenError OpenKindOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
      return SerialPort::OpenError::kMissing;
    case EACCES:
    case EPERM:
      return SerialPort::OpenError::kPermission;
    case EBUSY:
      return SerialPort::OpenError::kHeld;
    default:
      return SerialPort::OpenError::kOpen;
  }
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device, OpenError* error,
                                             std::string* reason) {
  *error = OpenError::kNone;
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    *error = OpenKindOf(cause);
    *reason = std::strerror(cause);
    return nullptr;
  }
  // A device another program holds is not shared: two programs on one line would split
  // the frames between them. The lock ends when the handle is closed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    *error = cause == EWOULDBLOCK ? OpenError::kHeld : OpenError::kOpen;
    *reason = cause == EWOULDBLOCK ? "locked by another program" : std::strerror(cause);
    ::close(fd);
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
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(new SerialPort(fd, device));
}

SerialPort::~SerialPort() {
  // The exclusive mode belongs to the line, not to our handle: while the other end stays
  // open (a pseudo-terminal's station) it would outlast us and refuse the next driver.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

void SerialPort::MarkLost(const std::string& reason) {
  if (lost_reason_.empty()) lost_reason_ = reason.empty() ? "hung up" : reason;
}

void SerialPort::NoteError(int error) {
  if (MeansLost(error)) MarkLost(std::strerror(error));
}

int SerialPort::BytesWaiting() {
  int count = 0;
  if (::ioctl(fd_, FIONREAD, &count) != 0) {
    NoteError(errno);
    return 0;
  }
  return count;
}

void SerialPort::PurgeInput() {
  ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::PurgeInputAndOutput() {
  ::tcflush(fd_, TCIOFLUSH);
}

void SerialPort::Write(std::string_view bytes) {
  if (::write(fd_, bytes.data(), bytes.size()) < 0) NoteError(errno);
}

std::optional<uint8_t> SerialPort::ReadOne() {
  uint8_t byte;
  ssize_t n = ::read(fd_, &byte, 1);
  if (n == 1) return byte;
  // A raw line without a minimum count also reads 0 bytes when nothing waits, so only an
  // error tells a lost line here.
  if (n < 0) NoteError(errno);
  return std::nullopt;
}

}  // namespace driver
