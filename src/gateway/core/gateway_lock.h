// One gateway service per site folder. The running service holds an exclusive lock on
// .link/gateway.lock, which names its process id; a second service on the same folder
// finds the lock taken and refuses to start, instead of taking the driver over and killing
// it when it stops. The lock goes with the process, so a gateway that died leaves nothing
// to clean up.
#pragma once

#include <sys/types.h>

#include <string>

namespace gateway {

class GatewayLock {
 public:
  GatewayLock() = default;
  ~GatewayLock();
  GatewayLock(const GatewayLock&) = delete;
  GatewayLock& operator=(const GatewayLock&) = delete;

  // Takes the folder's lock and writes this process's id into it. False when another
  // process holds it (its id in `holder`, 0 when it cannot be read) or the lock file
  // cannot be used (the reason in `error`, English).
  bool Acquire(const std::string& site_folder, pid_t* holder, std::string* error);

  static std::string LockPath(const std::string& site_folder);

 private:
  int fd_ = -1;
};

}  // namespace gateway
