/*
 * Implements the link's datagram endpoints on Unix sockets under <site folder>/.link/. PutInt64
 * and GetInt64 turn messages into three little-endian 64-bit values and back. Posting opens a
 * throwaway non-blocking socket and sends one datagram. LinkEndpoint::Bind prepares the private
 * folder, refuses a name that a live process holds, removes a stale file and binds with
 * SO_PASSCRED. Receive drains datagrams, dropping wrongly sized ones and other users', and Wait
 * repeats Receive with poll until a deadline.
 */
#include "exchange/link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "exchange/file_names.h"
#include "exchange/safe_file.h"

namespace exchange {
namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path must keep room for a terminating zero, which the memset supplies; a path that would
  // fill it is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::string EndpointPath(std::string_view site_folder, std::string_view name) {
  return JoinPath(LinkFolder(site_folder), name);
}

int NewSocket() {
  return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void PutInt64(std::string& out, int64_t value) {
  uint64_t bits = static_cast<uint64_t>(value);
  // Byte i holds bits 8i to 8i+7, lowest first: 1280 (0x500) becomes 00 05 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

int64_t GetInt64(const unsigned char* p) {
  uint64_t bits = 0;
  // Reading from the last byte down puts p[0] in the lowest bits, the inverse of PutInt64; going
  // through uint64_t keeps a negative value's bit pattern.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  return static_cast<int64_t>(bits);
}

}  // namespace

std::string EncodeLinkMessage(const LinkMessage& message) {
  std::string out;
  out.reserve(kLinkMessageSize);
  PutInt64(out, message.msg);
  PutInt64(out, message.wparam);
  PutInt64(out, message.lparam);
  return out;
}

std::optional<LinkMessage> DecodeLinkMessage(std::string_view datagram) {
  if (datagram.size() != kLinkMessageSize) return std::nullopt;
  auto p = reinterpret_cast<const unsigned char*>(datagram.data());
  return LinkMessage{GetInt64(p), GetInt64(p + 8), GetInt64(p + 16)};
}

std::string LinkFolder(std::string_view site_folder) {
  return JoinPath(site_folder, ".link");
}

bool PrepareLinkFolder(std::string_view site_folder, std::string* error) {
  return PreparePrivateFolder(LinkFolder(site_folder), error);
}

bool IsEndpointAlive(std::string_view site_folder, std::string_view name) {
  sockaddr_un address;
  if (!FillAddress(EndpointPath(site_folder, name), address)) return false;
  int fd = NewSocket();
  if (fd < 0) return false;
  // Connecting a datagram socket succeeds only while some socket is bound to the path.
  bool alive = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return alive;
}

bool PostLinkMessage(std::string_view site_folder, std::string_view name,
                     const LinkMessage& message) {
  sockaddr_un address;
  if (!FillAddress(EndpointPath(site_folder, name), address)) return false;
  int fd = NewSocket();
  if (fd < 0) return false;
  std::string datagram = EncodeLinkMessage(message);
  ssize_t sent;
  do {
    // MSG_DONTWAIT makes a full receiver queue fail the send with EAGAIN instead of blocking, and
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE. Only EINTR is retried.
    sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  return sent == static_cast<ssize_t>(datagram.size());
}

bool PostLinkMessage(std::string_view site_folder, int64_t endpoint, const LinkMessage& message) {
  // Endpoint numbers are process ids, so zero and negative values name no endpoint.
  if (endpoint <= 0) return false;
  return PostLinkMessage(site_folder, std::to_string(endpoint), message);
}

std::unique_ptr<LinkEndpoint> LinkEndpoint::Bind(std::string_view site_folder,
                                                 std::string_view name, std::string* error) {
  if (!PrepareLinkFolder(site_folder, error)) return nullptr;
  std::string path = EndpointPath(site_folder, name);
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    if (error) *error = "path too long: " + path;
    return nullptr;
  }
  // Checking liveness before the unlink keeps a second process from removing a running owner's
  // socket; only a socket file nobody answers on is replaced.
  if (IsEndpointAlive(site_folder, name)) {
    if (error) *error = "endpoint in use: " + path;
    return nullptr;
  }
  ::unlink(path.c_str());  // a stale socket left by a process that ended without cleaning up
  int fd = NewSocket();
  // The kernel attaches each sender's process and user id to what it delivers here.
  const int on = 1;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (error) *error = "cannot bind " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  ::chmod(path.c_str(), 0600);
  return std::unique_ptr<LinkEndpoint>(new LinkEndpoint(fd, std::move(path)));
}

// Removing the file frees the name for the next Bind, and IsEndpointAlive then reports the
// endpoint gone.
LinkEndpoint::~LinkEndpoint() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::optional<LinkMessage> LinkEndpoint::Receive() {
  char buffer[64];
  // Room for one ucred control message; any further control data is cut off by the kernel.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  for (;;) {
    iovec part{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // MSG_TRUNC makes n the datagram's full length even beyond the 64-byte buffer.
    // MSG_CMSG_CLOEXEC keeps any passed descriptors from leaking into an exec before they are
    // closed below.
    ssize_t n = ::recvmsg(fd_, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN (nothing waiting) and any other error end the call with nothing.
      return std::nullopt;
    }
    std::optional<ucred> credentials;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr;
         item = CMSG_NXTHDR(&header, item)) {
      if (item->cmsg_level != SOL_SOCKET) continue;
      if (item->cmsg_type == SCM_CREDENTIALS && item->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred value;
        std::memcpy(&value, CMSG_DATA(item), sizeof value);
        credentials = value;
      } else if (item->cmsg_type == SCM_RIGHTS) {
        // Nobody passes descriptors on the link; close any that came along.
        size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int passed;
          std::memcpy(&passed, CMSG_DATA(item) + i * sizeof(int), sizeof passed);
          ::close(passed);
        }
      }
    }
    // MSG_TRUNC reports the datagram's real size, so an oversized one is not mistaken
    // for a message by its first 24 bytes.
    if (static_cast<size_t>(n) > sizeof buffer) continue;
    // Only this user's processes may talk on the link (the folder is private as well).
    if (!credentials || credentials->uid != ::geteuid()) continue;
    if (auto message = DecodeLinkMessage(std::string_view(buffer, static_cast<size_t>(n)))) {
      // The pid comes from the kernel-checked credentials, not from the datagram, so a receiver
      // can compare it with its peer's id.
      message->sender = credentials->pid;
      return message;
    }
  }
}

std::optional<LinkMessage> LinkEndpoint::Wait(int timeout_ms) {
  // The deadline is fixed once, so messages of the wrong size or sender dropped along the way do
  // not stretch the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (auto message = Receive()) return message;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The extra millisecond covers the fraction that duration_cast drops. An early or interrupted
    // wake just loops back to Receive and recomputes the time left.
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace exchange
