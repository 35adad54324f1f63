// One waiter's session: what the waiter keys next, drawn from a generator seeded with the
// run's seed and the handheld's number, over the waiter's own model of its tables. The
// model changes only with the outcomes the waiter reads, so the same seed and the same
// screens give the same requests.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "menu.h"
#include "outcome.h"

namespace servicesim {

// One line of an order as keyed.
struct OrderLine {
  std::string dish;  // dish code
  int quantity = 1;
  std::vector<std::string> requests;  // customer request codes
  std::string free_text;              // the order's marker, on one line
  std::string set_meal;               // set-meal code for the items of a set meal
  bool known = true;                  // the code is in the data files
};

// One request a waiter keys, with what the ledger keeps of it.
struct Keyed {
  std::string kind;  // the command's label (DC, KT, ...), POWER for the power-on
  uint8_t code = 0;
  std::vector<std::string> packets;  // GBK
  bool control = false;              // a page request
  std::string table;
  std::string target;    // HT, BT
  std::string dish;      // CPCC, GT, TC, ZLQR
  std::string category;  // CLCC
  std::string reason;    // TC
  std::string quantity;  // TC, ZLQR
  int guests = 0;        // KT
  bool wrong_password = false;
  std::string marker;                       // DC
  std::string time_key;                     // DC: hhmmss of the order header
  std::vector<std::string> order_requests;  // DC: the table's requests
  std::vector<OrderLine> lines;             // DC
};

struct SessionSettings {
  uint64_t seed = 1;
  int handheld = 1;
  std::vector<std::string> own_tables;     // the tables this waiter works
  std::vector<std::string> booked_tables;  // own tables with a booking today
};

class Session {
 public:
  Session(const Menu& menu, SessionSettings settings);

  // The next request; `clock` gives the order's time of day (hh, mm, ss), which is not
  // drawn, so that the workload of a seed stays the same.
  Keyed Next(int hour, int minute, int second);
  // The same order keyed again (after busy, unknown or no answer and a bill without it):
  // the same lines and marker, the time of now.
  Keyed Again(const Keyed& order, int hour, int minute, int second) const;
  // A bill query of the table, to see whether an order arrived.
  Keyed BillQuery(const std::string& table) const;
  // Takes in what the waiter read.
  void Apply(const Keyed& keyed, Outcome outcome);
  // Whether the order shows on the bill (the GBK text of its screens joined): the quantity
  // of its first plain dish is above what the waiter's model had on the table before.
  bool BillShowsOrder(const Keyed& order, const std::string& bill_text) const;

  bool logged_in() const { return logged_in_; }
  const std::set<std::string>& open_tables() const { return open_; }
  // An out-of-range period in seconds now and then (0: none), drawn with the rest.
  int DrawOutOfRange();
  // Whether the waiter pages on through a reply of `pages` pages.
  bool DrawPageOn();

 private:
  struct TableModel {
    std::map<std::string, int> dishes;  // plain dishes still on the table (code -> quantity)
    std::set<std::string> unserved;     // dishes not yet marked served
    std::map<std::string, int> lines;   // plain dishes: how many lines ordered them
  };

  Keyed Login();
  Keyed Order(int hour, int minute, int second);
  Keyed Simple(const std::string& kind, uint8_t code, const std::string& data);
  std::string PickOpen();
  std::string PickFree();
  std::string PickOwn();
  const Dish& PickDish();
  std::vector<std::string> PickRequests();  // one or two different codes
  int Roll(int below) { return static_cast<int>(rng_() % static_cast<uint64_t>(below)); }

  const Menu& menu_;
  SessionSettings settings_;
  std::mt19937_64 rng_;
  bool powered_ = false;
  bool logged_in_ = false;
  bool login_failed_once_ = false;
  int orders_ = 0;
  std::set<std::string> open_;
  std::map<std::string, TableModel> tables_;
  std::map<std::string, std::string> joined_into_;  // a joined table -> the table it joined
  std::set<std::string> uncertain_;                 // tables whose state the waiter could not read
};

// Fixed-width fields as a handheld keys them.
std::string Left(const std::string& text, size_t width);
// The code of handheld h's waiter (W017) and password (200017).
std::string WaiterCode(int handheld);
std::string WaiterPassword(int handheld);
// Handheld h's share of the tables: every (S×H)-th table from its own place, so each
// waiter has at least two when there are twice as many tables as waiters.
std::vector<std::string> OwnTables(const std::vector<std::string>& tables, int handheld,
                                   int handhelds);

}  // namespace servicesim
