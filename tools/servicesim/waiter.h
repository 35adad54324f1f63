// A waiter with a handheld: keys what its session draws, reads the screens as a person
// does (paging on now and then), waits the think times, and writes each request with its
// screens and outcome into the ledger. A waiter who reads "busy" or "outcome unknown", or
// gets no screen within 30 s, looks at the bill and keys an order again only when it is not
// there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ledger.h"
#include "session.h"
#include "sim_station.h"

namespace servicesim {

// What the whole run shares with its waiters.
struct RunClock {
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point stop_keying;  // no new request from then on
  std::chrono::steady_clock::time_point give_up;      // answers still owed are not awaited
  std::atomic<bool>* interrupted = nullptr;           // SIGTERM
  int think_min_ms = 2000;
  int think_max_ms = 12000;
  bool lunch = true;
};

class Waiter {
 public:
  Waiter(handheldsim::SimStation& station, int station_number, int handheld, Session session,
         Ledger& ledger, const RunClock& clock, uint64_t seed);
  void Run();

  // The outcome of one request as the waiter read it.
  struct Read {
    Outcome outcome = Outcome::kNone;
    std::string text;   // GBK, every screen joined
    bool whole = true;  // false when a page of the reply never came
    nlohmann::json entry;
  };

 private:
  Read Key(const Keyed& keyed, const std::string& retry_of, bool page_all);
  void SettleOrder(const Keyed& order, Read read);
  bool Keying() const;
  bool Over() const;
  // Waits `ms`, or less when the run ends.
  void Pause(int64_t ms);
  int64_t ThinkMs();
  std::string NextId();
  // The order with the time of now, a later second than the waiter's previous order.
  Keyed Stamped(const Keyed& order);

  handheldsim::SimStation& station_;
  int station_number_;
  int handheld_;
  Session session_;
  Ledger& ledger_;
  const RunClock& clock_;
  std::mt19937_64 pace_;  // think times and start: a stream of their own
  uint64_t next_tag_ = 0;
  int requests_ = 0;
  std::time_t last_order_second_ = 0;
};

// The ledger entry's command-specific fields of a keyed request.
nlohmann::json KeyedFields(const Keyed& keyed);

}  // namespace servicesim
