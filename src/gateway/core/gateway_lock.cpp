#include "gateway/core/gateway_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exchange/file_names.h"
#include "exchange/link.h"

namespace gateway {

GatewayLock::~GatewayLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string GatewayLock::LockPath(const std::string& site_folder) {
  return exchange::JoinPath(exchange::LinkFolder(site_folder), "gateway.lock");
}

bool GatewayLock::Acquire(const std::string& site_folder, pid_t* holder, std::string* error) {
  if (holder) *holder = 0;
  if (!exchange::PrepareLinkFolder(site_folder, error)) return false;
  std::string path = LockPath(site_folder);
  // Close-on-exec: the driver the gateway launches must not inherit (and keep) the lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int reason = errno;
    if (reason == EWOULDBLOCK) {
      char text[32] = {};
      ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      if (holder && n > 0) *holder = static_cast<pid_t>(std::strtol(text, nullptr, 10));
      if (error) *error = path + " is held by another gateway";
    } else if (error) {
      *error = "cannot lock " + path + ": " + std::strerror(reason);
    }
    ::close(fd);
    return false;
  }
  std::string pid = std::to_string(::getpid()) + "\n";
  // Should the id not be written, the lock holds all the same; a second start then cannot
  // name the holder.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace gateway
