/*
 * Opens a pseudo-terminal pair and moves bytes across its master side, using short polls. Create
 * makes the master non-blocking, and both Write and Read rely on that. Write waits on POLLOUT
 * while the line is full. Read drains until a read comes up empty. The slave descriptor stays open
 * until destruction.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace handheldsim {

std::unique_ptr<PseudoTerminal> PseudoTerminal::Create(std::string* error) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // grantpt and unlockpt must both succeed before the slave path can be opened. If any of the
  // three calls fails, the master is closed when it was opened.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    *error = std::string("posix_openpt: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return nullptr;
  }
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    *error = std::string("ptsname: ") + std::strerror(errno);
    ::close(master);
    return nullptr;
  }
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    *error = std::string("open ") + name + ": " + std::strerror(errno);
    ::close(master);
    return nullptr;
  }
  // Raw from the start: bytes written before the driver opens the port must not be
  // echoed or translated by the line discipline.
  termios settings{};
  ::tcgetattr(slave, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave, TCSANOW, &settings);
  // Without O_NONBLOCK, the drain loop in Read would block once the buffered bytes are gone.
  int flags = ::fcntl(master, F_GETFL);
  ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
  return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, slave, name));
}

PseudoTerminal::~PseudoTerminal() {
  ::close(slave_);
  ::close(master_);
}

void PseudoTerminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd wait{master_, POLLOUT, 0};
      ::poll(&wait, 1, 100);
    }
  }
}

bool PseudoTerminal::Pending() const {
  pollfd wait{master_, POLLIN, 0};
  return ::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
}

std::string PseudoTerminal::Read(int timeout_ms) {
  std::string out;
  pollfd wait{master_, POLLIN, 0};
  if (::poll(&wait, 1, timeout_ms) <= 0) return out;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace handheldsim
