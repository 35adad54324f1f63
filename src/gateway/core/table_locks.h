// Serialises the requests that act on one table, across the slot workers: an order on a
// free table opens it through one POS call and books on it through the next, and a second
// station must not open, move or book on that table in between. Requests on different
// tables run side by side.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace gateway {

class TableLocks {
 public:
  // The tables of one request, held until it goes away.
  class Held {
   public:
    Held() = default;
    Held(Held&& other) noexcept : locks_(other.locks_), tables_(std::move(other.tables_)) {
      other.locks_ = nullptr;
    }
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    ~Held();
    const std::vector<std::string>& tables() const { return tables_; }

   private:
    friend class TableLocks;
    TableLocks* locks_ = nullptr;
    std::vector<std::string> tables_;
  };

  TableLocks() = default;
  TableLocks(const TableLocks&) = delete;
  TableLocks& operator=(const TableLocks&) = delete;

  // Takes every table of `tables` (codes as the request keys them; repeats count once),
  // one after another in sorted order, so that two requests that share tables (a move from
  // A to B and a join of B into A) never wait for each other in a circle. Waits as long as
  // another request holds one of them. Thread-safe.
  Held Lock(std::vector<std::string> tables);

  // Whether `table` is held now (tests).
  bool IsHeld(const std::string& table) const;

 private:
  void Release(const std::vector<std::string>& tables);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;  // guarded by mutex_
};

}  // namespace gateway
