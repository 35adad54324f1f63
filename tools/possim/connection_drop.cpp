// The HTTP library hands a handler no socket, so the socket is found among the process's
// descriptors by its two addresses.
#include "connection_drop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

namespace possim {
namespace {

bool Matches(const sockaddr_storage& address, const std::string& host, int port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return ntohs(in->sin_port) == port && (host.empty() || host == text);
  }
  if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return ntohs(in6->sin6_port) == port && (host.empty() || host == text);
  }
  return false;
}

// Shuts down the sockets whose local port is `local_port` and whose peer matches
// `remote_addr` (any when empty) and `remote_port` (any when 0); the number shut down.
int Drop(int local_port, const std::string& remote_addr, int remote_port, bool first_only) {
  int dropped = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = 0;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (!Matches(local, "", local_port)) continue;
    if (remote_port != 0 && !Matches(peer, remote_addr, remote_port)) continue;
    shutdown(fd, SHUT_RDWR);
    ++dropped;
    if (first_only) break;
  }
  return dropped;
}

}  // namespace

bool DropConnection(int local_port, const std::string& remote_addr, int remote_port) {
  return Drop(local_port, remote_addr, remote_port, true) > 0;
}

void DropConnections(int local_port) {
  Drop(local_port, "", 0, false);
}

}  // namespace possim
