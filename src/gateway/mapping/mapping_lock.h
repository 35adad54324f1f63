// The lock that serialises every change of the mapping tables (tbl_handzr_code and the
// customer requests' codes in tbl_goods_practice_handzr) among the gateway's processes on
// one database: the service and the console at start-up and on their button, and the
// one-shot commands beside them. A synchronisation pass and the editor's actions each run
// whole under it, so two passes never insert the same new item twice, and a code is checked
// and given by one process at a time.
#pragma once

#include <chrono>

namespace gateway {

class Database;

// How long an action waits for another process's pass or batch to end before it gives up.
inline constexpr std::chrono::seconds kMappingLockWait{60};

// Holds the server's named lock "kelmar_mapping" of the connection's database for its
// lifetime. Take it before the transaction of the work begins, so that the work reads what
// the previous holder committed.
class MappingLock {
 public:
  // Throws DatabaseError when the lock is not had within kMappingLockWait (the message,
  // GBK, tells the operator to try again) or the server cannot be asked.
  explicit MappingLock(Database& db);
  ~MappingLock();
  MappingLock(const MappingLock&) = delete;
  MappingLock& operator=(const MappingLock&) = delete;

 private:
  Database& db_;
};

}  // namespace gateway
