// The lock that serialises every change of the device registry (tbl_handzr_set) among the
// gateway's processes on one database: the console's and the one-shot commands' saves, a
// login that registers its handheld, and the rewrite of old handheld codes at start-up. A
// check (a handheld number or a port in use) and the write it allows are one step under it.
#pragma once

#include <chrono>

namespace gateway {

class Database;

// How long a save waits for another process's save before it gives up.
inline constexpr std::chrono::seconds kDeviceLockWait{20};

// Holds the server's named lock "kelmar_devices" of the connection's database for its
// lifetime; the server frees it when the connection ends.
class DeviceLock {
 public:
  // Throws DatabaseError when the lock is not had within kDeviceLockWait (the message, GBK,
  // tells the operator to try again) or the server cannot be asked.
  explicit DeviceLock(Database& db);
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  Database& db_;
};

}  // namespace gateway
