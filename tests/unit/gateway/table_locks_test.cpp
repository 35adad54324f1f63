// The table locks of the slot workers: one request per table at a time, and requests that
// take the same two tables in opposite order never wait for each other in a circle.
#include "gateway/core/table_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace gateway {
namespace {

TEST(TableLocks, OneHolderPerTableAndNoDeadlockOnCrossedPairs) {
  TableLocks locks;
  // A move 1001=>1002 and a join 1002 into 1001 on other stations, over and over, and a
  // request on 1003 between them.
  const std::vector<std::vector<std::string>> requests = {
      {"1001", "1002"}, {"1002", "1001"}, {"1003"}, {"1002", "1002"}};
  std::map<std::string, std::atomic<int>> inside;
  for (const char* table : {"1001", "1002", "1003"}) inside[table] = 0;
  std::atomic<int> overlaps{0};
  std::vector<std::thread> stations;
  for (const auto& tables : requests)
    stations.emplace_back([&, tables] {
      for (int round = 0; round < 2000; ++round) {
        TableLocks::Held held = locks.Lock(tables);
        for (const auto& table : held.tables())
          if (inside[table].fetch_add(1) != 0) ++overlaps;
        for (const auto& table : held.tables()) inside[table].fetch_sub(1);
      }
    });
  for (auto& station : stations) station.join();
  EXPECT_EQ(overlaps, 0);
  for (const char* table : {"1001", "1002", "1003"}) EXPECT_FALSE(locks.IsHeld(table));
}

TEST(TableLocks, HeldUntilTheRequestEndsAndRepeatsCountOnce) {
  TableLocks locks;
  {
    TableLocks::Held held = locks.Lock({"1002", "1001", "1002"});
    EXPECT_EQ(held.tables(), (std::vector<std::string>{"1001", "1002"}));
    EXPECT_TRUE(locks.IsHeld("1001"));
    // A request on another table is not held up.
    std::thread([&] { TableLocks::Held other = locks.Lock({"1003"}); }).join();
    TableLocks::Held moved = std::move(held);
    EXPECT_TRUE(locks.IsHeld("1002"));
  }
  EXPECT_FALSE(locks.IsHeld("1001"));
  EXPECT_FALSE(locks.IsHeld("1002"));
  EXPECT_TRUE(locks.Lock({}).tables().empty());
}

}  // namespace
}  // namespace gateway
