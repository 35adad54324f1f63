/*
 * Asks the server for its named lock, waiting up to kMappingLockWait, when the object is built,
 * and gives it back when the object is destroyed, so the lock lasts as long as the object.
 */
#include "gateway/mapping/mapping_lock.h"

#include "exchange/gbk.h"
#include "gateway/core/database.h"

namespace gateway {
namespace {

constexpr const char* kLockName = "kelmar_mapping";

}  // namespace

// When the lock is not had, the constructor throws, so the destructor never runs and no release is
// sent for a lock that was never held.
MappingLock::MappingLock(Database& db) : db_(db) {
  if (!db_.GetLock(kLockName, kMappingLockWait))
    throw DatabaseError(
        exchange::G("映射数据正被其他程序修改（同步映射数据或批量生成编码），等待") +
        std::to_string(kMappingLockWait.count()) + exchange::G("秒仍未完成，请稍后再试! "));
}

MappingLock::~MappingLock() {
  db_.ReleaseLock(kLockName);
}

}  // namespace gateway
