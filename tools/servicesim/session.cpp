/*
 * Draws one waiter's next request from a seeded generator and turns it into the fixed-width GBK
 * packets a handheld keys. It also keeps the waiter's own picture of its tables, changed only
 * through the outcome the waiter reads. Next weighs the kinds that the current picture allows:
 * free, open, unserved and booked tables. Order and Again build an order's header and line
 * packets, Apply moves tables between open, joined and uncertain, and BillShowsOrder compares a
 * bill with that picture. The caller pairs each Keyed from Next with one Apply of its outcome, so
 * the next draw sees the updated tables.
 */
#include "session.h"

#include <algorithm>
#include <cstdio>

#include "exchange/gbk.h"

namespace servicesim {

// Counts bytes, not characters: the result is always exactly `width` bytes, e.g. Left("T5", 4)
// gives "T5  " and Left("T12345", 4) gives "T123".
std::string Left(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// Three digits at least: handheld 17 gives "W017", handheld 5 gives "W005".
std::string WaiterCode(int handheld) {
  char text[8];
  std::snprintf(text, sizeof text, "W%03d", handheld);
  return text;
}

// Handheld 17 gives "200017".
std::string WaiterPassword(int handheld) {
  return std::to_string(200000 + handheld);
}

// `handheld` counts from 1 and `handhelds` must be positive: with 10 tables and 3 handhelds,
// handheld 2 gets indices 1, 4 and 7. A handheld past the end of the list gets none.
std::vector<std::string> OwnTables(const std::vector<std::string>& tables, int handheld,
                                   int handhelds) {
  std::vector<std::string> own;
  for (size_t i = static_cast<size_t>(handheld - 1); i < tables.size();
       i += static_cast<size_t>(handhelds))
    own.push_back(tables[i]);
  return own;
}

namespace {

// The order header's time of day: three bytes, each the value plus 1.
std::string TimeBytes(int hour, int minute, int second) {
  // 12:05:00 gives the bytes 13, 6 and 1.
  return std::string{static_cast<char>(hour + 1), static_cast<char>(minute + 1),
                     static_cast<char>(second + 1)};
}

// 12:05:00 gives "120500", the key the ledger keeps for the order.
std::string TimeKey(int hour, int minute, int second) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d%02d", hour, minute, second);
  return text;
}

// Always two digits: 7 gives "07", and 123 keeps only "23".
std::string Guests(int guests) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", guests % 100);
  return text;
}

// The codes run together with no separator, so each code keeps its own width inside the 12-byte
// field.
std::string Requests(const std::vector<std::string>& codes) {
  std::string field;
  for (const std::string& code : codes) field += code;
  return field;
}

}  // namespace

// Seed 1 and handheld 2 start the generator at 1000005: each handheld of a run has its own stream,
// and the same seed repeats it.
Session::Session(const Menu& menu, SessionSettings settings)
    : menu_(menu),
      settings_(std::move(settings)),
      rng_(settings_.seed * 1000003ULL + static_cast<uint64_t>(settings_.handheld)) {}

// A request of one packet with no table; callers fill in the table and replace the packets where
// the kind needs them.
Keyed Session::Simple(const std::string& kind, uint8_t code, const std::string& data) {
  Keyed keyed;
  keyed.kind = kind;
  keyed.code = code;
  keyed.packets = {data};
  return keyed;
}

std::string Session::PickOwn() {
  return settings_
      .own_tables[static_cast<size_t>(Roll(static_cast<int>(settings_.own_tables.size())))];
}

// Walks the ordered set to a drawn index; returns an empty string when no table is open.
std::string Session::PickOpen() {
  if (open_.empty()) return "";
  auto it = open_.begin();
  std::advance(it, Roll(static_cast<int>(open_.size())));
  return *it;
}

// A free table is one of the waiter's own that is not open, not joined into another and not
// uncertain; returns an empty string when none is.
std::string Session::PickFree() {
  std::vector<std::string> free;
  for (const std::string& table : settings_.own_tables)
    if (!open_.count(table) && !joined_into_.count(table) && !uncertain_.count(table))
      free.push_back(table);
  if (free.empty()) return "";
  return free[static_cast<size_t>(Roll(static_cast<int>(free.size())))];
}

// Draws once or twice and drops a repeat, so two draws of the same code give one code.
std::vector<std::string> Session::PickRequests() {
  std::vector<std::string> codes;
  if (menu_.requests.empty()) return codes;
  const int count = 1 + Roll(2);
  for (int i = 0; i < count; ++i) {
    const std::string& code =
        menu_.requests[static_cast<size_t>(Roll(static_cast<int>(menu_.requests.size())))];
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  return codes;
}

const Dish& Session::PickDish() {
  return menu_.dishes[static_cast<size_t>(Roll(static_cast<int>(menu_.dishes.size())))];
}

// The wrong password is drawn only until Apply records a wrong attempt. Handheld 17 keys
// "SN00000017" + "W017" + "200017  ".
Keyed Session::Login() {
  Keyed keyed;
  keyed.kind = "DL";
  keyed.code = 29;
  // Now and then the first attempt of the day has a wrong password.
  keyed.wrong_password = !login_failed_once_ && Roll(100) < 15;
  char factory[16];
  std::snprintf(factory, sizeof factory, "SN%08d", settings_.handheld);
  keyed.packets = {std::string(factory) + Left(WaiterCode(settings_.handheld), 4) +
                   Left(keyed.wrong_password ? "999999" : WaiterPassword(settings_.handheld), 8)};
  return keyed;
}

// Builds a whole order, then hands it to Again for the packets, so a first keying and a resend
// share one layout.
Keyed Session::Order(int hour, int minute, int second) {
  Keyed keyed;
  keyed.kind = "DC";
  keyed.code = 18;
  keyed.table = PickOpen();
  char marker[16];
  // The marker counts this waiter's orders, wrapping at 10000: the first order of handheld 17 is
  // "M017-0001".
  std::snprintf(marker, sizeof marker, "M%03d-%04d", settings_.handheld, ++orders_ % 10000);
  keyed.marker = marker;
  if (Roll(100) < 30) keyed.order_requests = PickRequests();
  // Seven in ten orders have 1 to 5 slots, the rest 1 to 15; the loop also stops at 15 lines.
  const int slots = Roll(10) < 7 ? 1 + Roll(5) : 1 + Roll(15);
  const bool unknown_dish = Roll(100) < 8;
  for (int slot = 0; slot < slots && keyed.lines.size() < 15; ++slot) {
    const int roll = Roll(100);
    if (roll < 12 && !menu_.set_meals.empty()) {
      const SetMeal& meal =
          menu_.set_meals[static_cast<size_t>(Roll(static_cast<int>(menu_.set_meals.size())))];
      // A set meal goes in whole or not at all; one that would pass 15 lines spends its slot.
      if (keyed.lines.size() + meal.items.size() > 15) continue;
      for (const SetMealItem& item : meal.items)
        keyed.lines.push_back(OrderLine{item.dish, item.quantity, {}, "", meal.code, true});
      continue;
    }
    OrderLine line;
    line.dish = PickDish().code;
    // Three in four lines have one portion, the others 2 or 3.
    line.quantity = Roll(100) < 75 ? 1 : 2 + Roll(2);
    if (Roll(100) < 25) line.requests = PickRequests();
    keyed.lines.push_back(std::move(line));
  }
  // The marker rides on the first plain dish; an order of set meals only gets one more dish.
  auto plain = std::find_if(keyed.lines.begin(), keyed.lines.end(),
                            [](const OrderLine& line) { return line.set_meal.empty(); });
  // With only set meals, the last line gives way when the order is full, and a plain dish of one
  // portion takes the marker.
  if (plain == keyed.lines.end()) {
    if (keyed.lines.size() >= 15) keyed.lines.pop_back();
    keyed.lines.push_back(OrderLine{PickDish().code, 1, {}, "", "", true});
    plain = keyed.lines.end() - 1;
  }
  // Again sends free_text in place of the request codes, so this line's drawn requests would never
  // be keyed.
  plain->requests.clear();
  plain->free_text = keyed.marker;
  // The made-up code is "9" and four digits, e.g. "90042". It is kept only when the menu lacks it,
  // and known = false makes Apply and BillShowsOrder pass over it.
  if (unknown_dish && keyed.lines.size() < 15) {
    char code[8];
    std::snprintf(code, sizeof code, "9%04d", Roll(10000));
    if (!menu_.dish_names.count(code)) keyed.lines.push_back(OrderLine{code, 1, {}, "", "", false});
  }
  // Two to seven guests.
  keyed.guests = 2 + Roll(6);
  return Again(keyed, hour, minute, second);
}

// Only the time is new; table, lines, marker and guests come from `order`. The header (7+9+12+3+9)
// and each line (7+5+4+12+2+1+9) are both 40 bytes. The tail is three time bytes, the 4-byte
// waiter code and the two-digit guests.
Keyed Session::Again(const Keyed& order, int hour, int minute, int second) const {
  Keyed keyed = order;
  keyed.time_key = TimeKey(hour, minute, second);
  const std::string tail = TimeBytes(hour, minute, second) +
                           Left(WaiterCode(settings_.handheld), 4) + Guests(order.guests);
  keyed.packets.clear();
  keyed.packets.push_back(Left(order.table, 7) + std::string(9, ' ') +
                          Left(Requests(order.order_requests), 12) + std::string(3, ' ') + tail);
  for (const OrderLine& line : order.lines) {
    char quantity[8];
    // Quantity 2 is keyed "0002".
    std::snprintf(quantity, sizeof quantity, "%04d", line.quantity);
    const std::string requests =
        line.free_text.empty() ? Requests(line.requests) : exchange::ToGbk(line.free_text);
    keyed.packets.push_back(Left(order.table, 7) + Left(line.dish, 5) + quantity +
                            Left(requests, 12) + Left(line.set_meal, 2) + "0" + tail);
  }
  return keyed;
}

Keyed Session::BillQuery(const std::string& table) const {
  Keyed keyed;
  keyed.kind = "ZDCX";
  keyed.code = 26;
  keyed.table = table;
  keyed.packets = {Left(table, 7)};
  return keyed;
}

// Eight draws in a thousand give 10 to 49 seconds out of range.
int Session::DrawOutOfRange() {
  return Roll(1000) < 8 ? 10 + Roll(40) : 0;
}

// Seven in ten times the waiter pages on.
bool Session::DrawPageOn() {
  return Roll(100) < 70;
}

Keyed Session::Next(int hour, int minute, int second) {
  // Until a power-on succeeds the waiter only powers on, then only logs in.
  if (!powered_) {
    Keyed keyed = Simple("POWER", 5, "");
    return keyed;
  }
  if (!logged_in_) return Login();

  // The kinds that make sense now, with lunch-like weights.
  std::vector<std::pair<std::string, int>> kinds;
  const std::string free = PickFree();
  std::vector<std::string> with_dishes, with_unserved, single_lines;
  for (const std::string& table : open_) {
    const TableModel& model = tables_[table];
    for (const auto& [dish, quantity] : model.dishes)
      if (quantity > 0) {
        with_dishes.push_back(table);
        break;
      }
    if (!model.unserved.empty()) with_unserved.push_back(table);
    for (const auto& [dish, lines] : model.lines)
      if (lines == 1 && model.dishes.count(dish) && model.dishes.at(dish) > 0) {
        single_lines.push_back(table);
        break;
      }
  }
  // Tables are not closed during a service: a waiter opens its first table at once and
  // keeps one free for moving guests.
  int free_count = 0;
  for (const std::string& table : settings_.own_tables)
    if (!open_.count(table) && !joined_into_.count(table) && !uncertain_.count(table)) ++free_count;
  // The first table opens with weight 14 so a waiter starts at once. Later KT needs more than one
  // free table, which leaves one free for HT.
  if (!free.empty() && (open_.empty() || free_count > 1))
    kinds.push_back({"KT", open_.empty() ? 14 : 4});
  if (!open_.empty()) {
    kinds.insert(kinds.end(),
                 {{"DC", 30}, {"ZDCX", 6}, {"ZZCC", 2}, {"DJZD", 2}, {"DXFD", 2}, {"KTUSED", 1}});
    if (!free.empty()) kinds.push_back({"HT", 2});
    // BT needs a second open table to join, so `others` below is never empty.
    if (open_.size() >= 2) kinds.push_back({"BT", 1});
  }
  if (!with_unserved.empty()) kinds.insert(kinds.end(), {{"GT", 7}, {"CPCC", 4}, {"CLCC", 2}});
  if (!with_dishes.empty()) kinds.push_back({"TC", 4});
  if (!single_lines.empty()) kinds.push_back({"ZLQR", 3});
  kinds.insert(kinds.end(),
               {{"KXHZ", 2}, {"LBKX", 1}, {"THKX", 2}, {"YDHZ", 1}, {"THYD", 1}, {"XGMM", 1}});
  // CT is offered once, however many booked tables are still unused.
  for (const std::string& table : settings_.booked_tables)
    if (!open_.count(table) && !joined_into_.count(table) && !uncertain_.count(table)) {
      kinds.push_back({"CT", 2});
      break;
    }
  int total = 0;
  for (const auto& kind : kinds) total += kind.second;
  // The roll walks the weights: with KT 4 and DC 30 first, a roll of 20 passes KT (20 - 4 = 16)
  // and lands on DC.
  int roll = Roll(total);
  std::string kind;
  for (const auto& [name, weight] : kinds) {
    if (roll < weight) {
      kind = name;
      break;
    }
    roll -= weight;
  }

  auto pick = [&](const std::vector<std::string>& tables) {
    return tables[static_cast<size_t>(Roll(static_cast<int>(tables.size())))];
  };
  auto pick_dish = [&](const std::map<std::string, int>& dishes) {
    std::vector<std::string> codes;
    for (const auto& [code, quantity] : dishes)
      if (quantity > 0) codes.push_back(code);
    return codes.empty() ? std::string() : pick(codes);
  };
  Keyed keyed;
  if (kind == "KT" || kind == "KTUSED") {
    // KTUSED: a table that is open already, which the POS refuses.
    keyed = Simple("KT", 13, "");
    // KTUSED is keyed as KT, so Apply sees an already open table and leaves the picture as it was.
    keyed.table = kind == "KT" ? free : PickOpen();
    keyed.guests = 1 + Roll(8);
    // Table in 4 bytes, guests in 2, waiter code in 5.
    keyed.packets = {Left(keyed.table, 4) + Left(std::to_string(keyed.guests), 2) +
                     Left(WaiterCode(settings_.handheld), 5)};
  } else if (kind == "DC") {
    keyed = Order(hour, minute, second);
  } else if (kind == "ZDCX" || kind == "ZZCC" || kind == "DJZD" || kind == "DXFD") {
    // ZDCX 26, ZZCC 22, DJZD 36, otherwise DXFD 38; each sends only the table in 7 bytes.
    const uint8_t code = kind == "ZDCX" ? 26 : kind == "ZZCC" ? 22 : kind == "DJZD" ? 36 : 38;
    keyed = Simple(kind, code, "");
    keyed.table = PickOpen();
    keyed.packets = {Left(keyed.table, 7)};
  } else if (kind == "HT" || kind == "BT") {
    keyed = Simple(kind, kind == "HT" ? 14 : 15, "");
    keyed.table = PickOpen();
    if (kind == "HT") {
      keyed.target = free;
    } else {
      std::vector<std::string> others;
      for (const std::string& table : open_)
        if (table != keyed.table) others.push_back(table);
      keyed.target = pick(others);
    }
    keyed.packets = {Left(keyed.table, 7) + Left(keyed.target, 7)};
  } else if (kind == "GT" || kind == "CPCC" || kind == "CLCC") {
    // The table comes from with_unserved, so its unserved set is not empty when the index is
    // drawn.
    keyed.table = pick(with_unserved);
    const std::set<std::string>& unserved = tables_[keyed.table].unserved;
    auto it = unserved.begin();
    std::advance(it, Roll(static_cast<int>(unserved.size())));
    if (kind == "CLCC") {
      keyed.kind = kind;
      keyed.code = 39;
      // The category is the last menu entry with this code; it stays empty when the code is not on
      // the menu.
      for (const Dish& dish : menu_.dishes)
        if (dish.code == *it) keyed.category = dish.category;
      keyed.packets = {Left(keyed.table, 7) + Left(keyed.category, 10)};
    } else {
      keyed.kind = kind;
      keyed.code = kind == "GT" ? 19 : 24;
      keyed.dish = *it;
      keyed.packets = {Left(keyed.table, 7) + Left(keyed.dish, 5)};
    }
  } else if (kind == "TC") {
    keyed = Simple("TC", 21, "");
    keyed.table = pick(with_dishes);
    keyed.dish = pick_dish(tables_[keyed.table].dishes);
    // At most two returned, and never more than the table has: a quantity of 1 gives "1", 3 gives
    // "1" or "2".
    keyed.quantity = std::to_string(1 + Roll(std::min(tables_[keyed.table].dishes[keyed.dish], 2)));
    keyed.reason = menu_.return_reasons.empty()
                       ? ""
                       : menu_.return_reasons[static_cast<size_t>(
                             Roll(static_cast<int>(menu_.return_reasons.size())))];
    keyed.packets = {Left(keyed.table, 7) + Left(keyed.dish, 10) + Left(keyed.quantity, 8) +
                     std::string(4, ' ') + Left(keyed.reason, 10)};
  } else if (kind == "ZLQR") {
    // Only a dish ordered by a single line is weighed; Apply then marks it so it is not weighed
    // again.
    keyed = Simple("ZLQR", 31, "");
    keyed.table = pick(single_lines);
    const TableModel& model = tables_[keyed.table];
    std::map<std::string, int> single;
    for (const auto& [dish, lines] : model.lines)
      if (lines == 1 && model.dishes.count(dish)) single[dish] = model.dishes.at(dish);
    keyed.dish = pick_dish(single);
    static const char* const kWeights[] = {"0.5", "1.2", "1.5", "2", "2.5", "3"};
    keyed.quantity = kWeights[Roll(6)];
    keyed.packets = {Left(keyed.table, 7) + Left(keyed.dish, 5) + std::string(10, ' ') +
                     Left(keyed.quantity, 8)};
  } else if (kind == "KXHZ" || kind == "YDHZ") {
    keyed = Simple(kind, kind == "KXHZ" ? 6 : 9, "");
    keyed.packets = {""};
  } else if (kind == "LBKX") {
    // The first category in 2 bytes, or "01" when the menu has none.
    keyed = Simple(kind, 7, menu_.categories.empty() ? "01" : Left(menu_.categories[0], 2));
  } else if (kind == "THKX" || kind == "THYD") {
    keyed = Simple(kind, kind == "THKX" ? 8 : 10, "");
    keyed.table = PickOwn();
    keyed.packets = {Left(keyed.table, 4)};
  } else if (kind == "CT") {
    keyed = Simple("CT", 16, "");
    for (const std::string& table : settings_.booked_tables)
      if (!open_.count(table) && !joined_into_.count(table) && !uncertain_.count(table)) {
        keyed.table = table;
        break;
      }
    // A booked table is keyed as "X" and 6 bytes of its code.
    keyed.packets = {"X" + Left(keyed.table, 6)};
  } else {
    // The remaining kind, XGMM: the current password, then the new one, each in 8 bytes.
    keyed = Simple("XGMM", 30, Left(WaiterPassword(settings_.handheld), 8) + Left("654321", 8));
  }
  return keyed;
}

void Session::Apply(const Keyed& keyed, Outcome outcome) {
  // Any outcome other than success or failure counts as unsure: the waiter cannot tell what the
  // POS did.
  const bool success = outcome == Outcome::kSuccess;
  const bool unsure = outcome != Outcome::kSuccess && outcome != Outcome::kFailure;
  const std::string& kind = keyed.kind;
  if (kind == "POWER") {
    powered_ = success;
    // A failed power-on, also the one marked after an out-of-range period, logs out, so the next
    // requests are POWER and then DL.
    if (!success) logged_in_ = false;
    return;
  }
  if (kind == "DL") {
    if (keyed.wrong_password) login_failed_once_ = true;
    logged_in_ = success;
    return;
  }
  if (kind == "KT" || kind == "CT") {
    // The booking is dropped whatever the outcome, so CT is not drawn again for that table.
    if (kind == "CT")
      settings_.booked_tables.erase(
          std::remove(settings_.booked_tables.begin(), settings_.booked_tables.end(), keyed.table),
          settings_.booked_tables.end());
    if (success && !open_.count(keyed.table)) {
      open_.insert(keyed.table);
      tables_[keyed.table] = TableModel{};
    } else if (unsure && !open_.count(keyed.table)) {
      // An uncertain table never leaves uncertain_ here, so PickFree and CT pass it over for the
      // rest of the session.
      uncertain_.insert(keyed.table);  // the waiter leaves a table whose state it cannot tell
    }
    return;
  }
  if (kind == "DC") {
    // A failed or unsure order changes nothing; SettleOrder resolves unsure ones with a bill check
    // before calling here.
    if (!success) return;
    TableModel& model = tables_[keyed.table];
    for (const OrderLine& line : keyed.lines) {
      if (!line.known) continue;
      model.unserved.insert(line.dish);
      // Set-meal items become unserved but are not counted as plain dishes, so TC and ZLQR never
      // choose them.
      if (!line.set_meal.empty()) continue;
      model.dishes[line.dish] += line.quantity;
      ++model.lines[line.dish];
    }
    return;
  }
  if (kind == "HT" || kind == "BT") {
    if (success) {
      // HT carries the whole picture to the target. BT adds quantities and line counts into the
      // target and records the join, so the joined table is never free again.
      TableModel moved = std::move(tables_[keyed.table]);
      tables_.erase(keyed.table);
      open_.erase(keyed.table);
      if (kind == "HT") {
        open_.insert(keyed.target);
        tables_[keyed.target] = std::move(moved);
      } else {
        joined_into_[keyed.table] = keyed.target;
        TableModel& target = tables_[keyed.target];
        for (const auto& [dish, quantity] : moved.dishes) target.dishes[dish] += quantity;
        for (const auto& [dish, lines] : moved.lines) target.lines[dish] += lines;
        target.unserved.insert(moved.unserved.begin(), moved.unserved.end());
      }
    } else if (unsure) {
      // Unsure of a move, the waiter uses neither table again: both leave open_ and become
      // uncertain.
      for (const std::string& table : {keyed.table, keyed.target}) {
        open_.erase(table);
        uncertain_.insert(table);
      }
    }
    return;
  }
  // The remaining kinds act on a table the picture already has; any other table is ignored.
  auto found = tables_.find(keyed.table);
  if (found == tables_.end()) return;
  TableModel& model = found->second;
  // GT counts as served even when unsure, so the waiter does not mark it again.
  if (kind == "GT" && (success || unsure)) model.unserved.erase(keyed.dish);
  if (kind == "TC") {
    if (success) {
      // Returning 2 of 3 leaves 1; at 0 or less the dish is no longer unserved.
      model.dishes[keyed.dish] -= std::atoi(keyed.quantity.c_str());
      if (model.dishes[keyed.dish] <= 0) model.unserved.erase(keyed.dish);
    } else if (unsure) {
      model.dishes[keyed.dish] = 0;  // not returned again while the truth is not known
    }
  }
  if (kind == "ZLQR") {
    model.lines[keyed.dish] = 2;  // confirmed once: not confirmed again
    // The weight is cut to whole units: "2.5" gives 2, "0.5" gives 0, which makes the dish
    // unreturnable.
    if (success) model.dishes[keyed.dish] = static_cast<int>(std::atof(keyed.quantity.c_str()));
  }
}

// Call it before Apply takes the order in, since the comparison is with the quantity the picture
// held before.
bool Session::BillShowsOrder(const Keyed& order, const std::string& bill_gbk) const {
  // The first plain dish of the order, on the bill as "name  quantity unit".
  for (const OrderLine& line : order.lines) {
    // Only the first known plain line with a menu name is checked. If its name is missing from the
    // bill, the answer is false without trying further lines.
    if (!line.known || !line.set_meal.empty()) continue;
    auto name = menu_.dish_names.find(line.dish);
    if (name == menu_.dish_names.end()) continue;
    std::string gbk = exchange::ToGbk(name->second);
    // The bill pads or cuts the name to 14 bytes; compare whole characters of the first 12.
    size_t cut = 0;
    while (cut < gbk.size()) {
      // A byte of 0x81 or more leads a two-byte GBK character: a name of seven such characters (14
      // bytes) is cut to its first six (12 bytes).
      size_t width = static_cast<unsigned char>(gbk[cut]) >= 0x81 ? 2 : 1;
      if (cut + width > 12) break;
      cut += width;
    }
    gbk.resize(cut);
    const size_t at = bill_gbk.find(gbk);
    double shown = 0;
    if (at != std::string::npos) {
      // After the name's 14 bytes the quantity follows, perhaps on the next row.
      size_t digit = bill_gbk.find_first_of("0123456789", at + 14);
      if (digit != std::string::npos) shown = std::atof(bill_gbk.c_str() + digit);
    }
    auto table = tables_.find(order.table);
    int before = 0;
    if (table != tables_.end()) {
      auto dish = table->second.dishes.find(line.dish);
      if (dish != table->second.dishes.end()) before = dish->second;
    }
    // The model had 2 of the dish and the bill shows 3: 3 > 2.0005, so the order counts as
    // arrived. With no plain line at all, the function returns false.
    return shown > before + 0.0005;
  }
  return false;
}

}  // namespace servicesim
