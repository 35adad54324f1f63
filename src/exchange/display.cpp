/*
 * Checks whether Qt could reach a display by really connecting to it. DisplayAvailable reads
 * QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY, passes any other platform without a check, and
 * otherwise tries the Wayland socket first and then the X server. XServerAccepts parses DISPLAY
 * and probes either a local Unix socket (the filesystem path, then the abstract name) or TCP port
 * 6000 plus the display number. Each probe connects, sends nothing and closes the socket at once.
 */
#include "exchange/display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace exchange {
namespace {

constexpr int kConnectWaitMs = 1000;  // a remote X server that does not answer by then is gone

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Connects a Unix stream socket to `path`; a leading '\0' names an abstract socket.
bool UnixAccepts(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length counts only the bytes of `path`, so an abstract name (leading '\0') is matched
  // exactly, without trailing zeros, and a filesystem path needs no terminator.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

// Connects to host:port over TCP, waiting at most kConnectWaitMs.
bool TcpAccepts(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  // Tries each resolved address in turn and stops at the first that connects.
  for (addrinfo* at = found; at != nullptr && !connected; at = at->ai_next) {
    int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd watched{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      connected = ::poll(&watched, 1, kConnectWaitMs) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return connected;
}

// DISPLAY is [host]:number[.screen]; an empty host or "unix" is the local socket.
bool XServerAccepts(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  // The number runs from after the last colon to the next '.', or to the end: "host:10.0" gives
  // "10". When there is no '.', find gives npos, the length wraps to a huge value and substr takes
  // the rest.
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    // An X server may listen on the path, on the abstract socket of the same name, or on both;
    // either will do.
    return UnixAccepts(path) || UnixAccepts(std::string(1, '\0') + path);
  }
  // Display 10 on a remote host is TCP port 6010.
  return TcpAccepts(host, 6000 + std::atoi(number.c_str()));
}

bool WaylandAccepts(const std::string& name) {
  // Called only with a non-empty name. An absolute name is the socket itself; any other is taken
  // relative to XDG_RUNTIME_DIR, and without that directory there is nothing to connect to.
  if (name[0] == '/') return UnixAccepts(name);
  const std::string runtime = Variable("XDG_RUNTIME_DIR");
  return !runtime.empty() && UnixAccepts(runtime + "/" + name);
}

}  // namespace

bool DisplayAvailable(std::string* reason) {
  const std::string platform = Variable("QT_QPA_PLATFORM");
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  const std::string x11 = Variable("DISPLAY");
  // With QT_QPA_PLATFORM unset, either Wayland or X11 qualifies, and Wayland is tried first.
  const bool any_platform = platform.empty();
  // rfind(prefix, 0) is a prefix test, so "wayland-egl" still counts as wayland and "xcb:..." as
  // xcb.
  if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0)
    return true;  // offscreen, vnc, ...: nothing to reach
  if ((any_platform || platform.rfind("wayland", 0) == 0) && !wayland.empty() &&
      WaylandAccepts(wayland))
    return true;
  if ((any_platform || platform.rfind("xcb", 0) == 0) && !x11.empty() && XServerAccepts(x11))
    return true;
  if (platform.empty() && wayland.empty() && x11.empty())
    *reason = "no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)";
  else
    *reason = "the display cannot be reached (DISPLAY=" + x11 + ", WAYLAND_DISPLAY=" + wayland +
              ", QT_QPA_PLATFORM=" + platform + ")";
  return false;
}

}  // namespace exchange
