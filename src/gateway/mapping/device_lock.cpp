/*
 * Takes the server's named lock when constructed, throwing an operator message after
 * kDeviceLockWait, and releases it when destroyed.
 */
#include "gateway/mapping/device_lock.h"

#include "exchange/gbk.h"
#include "gateway/core/database.h"

namespace gateway {
namespace {

constexpr const char* kLockName = "kelmar_devices";

}  // namespace

DeviceLock::DeviceLock(Database& db) : db_(db) {
  if (!db_.GetLock(kLockName, kDeviceLockWait))
    throw DatabaseError(exchange::G("设备表正被另一个程序修改，请稍后再试"));
}

DeviceLock::~DeviceLock() {
  db_.ReleaseLock(kLockName);
}

}  // namespace gateway
