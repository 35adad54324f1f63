/*
 * Reconciles a ledger of waiters' requests against the POS tables. A Checker loads the POS order
 * lines, the tables, the code translations and the request names at construction, together with
 * per-handheld tallies of the urges, serves and quantity confirmations that were keyed. Run then
 * applies its checks in a fixed order that shares state. Orders and the helpers it calls mark each
 * POS line with the handheld whose order claims it, and IndexClaims indexes those marks for the
 * later checks on returns, urges, serves, quantities and unsettled requests. Every check appends
 * to one Reconciliation, which holds exactly when no violation was recorded.
 */
#include "reconcile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

namespace servicesim {

using nlohmann::json;

namespace {

// One line of tbl_order_detail, with whether the POS booked it from an order creation
// (it has its entry in possim_order_entry) or split it off by a return.
struct Line {
  // Ids and texts are kept as the row's strings; Number turns the numeric ones into integers when
  // they are compared.
  std::string detail_id, order_no, data_id, relation_data_id, sku_id, practice_text, category_id;
  int goods_type = 0;
  double quantity = 0;
  // served is taken from ld_status "0", and booked from a non-null joined entry_id.
  bool returned = false, served = false, booked = false;
  int urges = 0;
  int handheld = 0;  // of the order it was claimed for; 0: nobody keyed it
};

// Returns −1 for an empty or unconvertible text. stoll reads a leading number, so "12a" gives 12,
// and an out-of-range number also gives −1.
long long Number(const std::string& text) {
  try {
    return text.empty() ? -1 : std::stoll(text);
  } catch (...) {
    return -1;
  }
}

// Returns "" for a missing key or a non-string value, so the checks compare against "" rather than
// throwing.
std::string Str(const json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : "";
}

// Returns 0 when the key is missing or not a number; 0 is also the "nobody" handheld.
int Int(const json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_number() ? it->get<int>() : 0;
}

// When the request was keyed: the waiters' own order of their requests.
long long Ms(const json& entry) {
  // An entry with neither key gives 0 and sorts ahead of every timed entry in Tables and Joins.
  for (const char* key : {"keyedMs", "firstPacketMs"}) {
    auto it = entry.find(key);
    if (it != entry.end() && it->is_number()) return it->get<long long>();
  }
  return 0;
}

// Zero-padded to three digits, so handheld 7 is shown as "007".
std::string Hand(int handheld) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", handheld);
  return text;
}

// Default stream formatting: 2.5 gives "2.5" and 2.0 gives "2", so whole quantities print without
// decimals.
std::string Qty(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The words of a practice text: the POS joins the request names in its own order, each
// once.
std::set<std::string> Words(const std::string& text) {
  // Splitting on whitespace into a set makes order and repeats irrelevant: "B A B" and "A B"
  // compare equal.
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// Keeps a reference to the ledger, which must outlive the Checker; Reconcile uses one Checker per
// call.
class Checker {
 public:
  // All POS reads happen here, so db must already be connected.
  Checker(const std::vector<json>& ledger, possim::Db& db) : ledger_(ledger) { Load(db); }

  // Orders must run before Unclaimed and IndexClaims because it sets Line::handheld. IndexClaims
  // must run before Returns, UrgesAndServes, Quantities and Unsettled, which read claims through
  // Claimed. Tables needs the orders_ list that Orders fills. The violation and unknown counts are
  // taken last so that they cover every check.
  Reconciliation Run() {
    Count();
    Orders();
    Unclaimed();
    IndexClaims();
    Returns();
    UrgesAndServes();
    Quantities();
    Tables();
    Joins();
    Unsettled();
    result_.holds = result_.violations.empty();
    result_.counts["violations"] = result_.violations.size();
    result_.counts["unknown"] = result_.unknown.size();
    // result_ is moved out, so Run is meant to be called once per Checker.
    return std::move(result_);
  }

 private:
  void Load(possim::Db& db) {
    // The LEFT JOIN keeps lines that have no entry (parts split off by returns), which then read
    // as not booked.
    for (const possim::Row& row :
         db.Query({"SELECT d.detail_id, d.order_no, d.data_id, d.relation_data_id, d.sku_id,"
                   " d.goods_type, d.goods_qty, d.practice_text, d.category_id, d.is_refund_goods,"
                   " d.ld_status, d.urge_count, e.detail_id AS entry_id"
                   " FROM tbl_order_detail d LEFT JOIN possim_order_entry e"
                   " ON e.detail_id = d.detail_id ORDER BY d.detail_id",
                   {}})) {
      Line line;
      line.detail_id = row["detail_id"];
      line.order_no = row["order_no"];
      line.data_id = row["data_id"];
      line.relation_data_id = row["relation_data_id"];
      line.sku_id = row["sku_id"];
      line.practice_text = row["practice_text"];
      line.category_id = row["category_id"];
      line.goods_type = std::atoi(row["goods_type"].c_str());
      line.quantity = std::atof(row["goods_qty"].c_str());
      line.returned = row["is_refund_goods"] == "1";
      line.served = row["ld_status"] == "0";
      line.urges = std::atoi(row["urge_count"].c_str());
      line.booked = !row.IsNull("entry_id");
      lines_.push_back(std::move(line));
    }
    for (const possim::Row& row :
         db.Query({"SELECT table_code, table_status, order_key FROM tbl_table_info", {}}))
      tables_[row["table_code"]] = {row["table_status"] != "0", row["order_key"]};
    for (const possim::Row& row :
         db.Query({"SELECT group_type, handzr_code, group_oldid FROM tbl_handzr_code"
                   " WHERE group_type IN ('GD', 'TC', 'GT')",
                   {}}))
      codes_[row["group_type"]][row["handzr_code"]] = row["group_oldid"];
    for (const possim::Row& row :
         db.Query({"SELECT handzr_code, practice_item_name FROM tbl_goods_practice_handzr"
                   " WHERE is_active = 1",
                   {}}))
      practices_[row["handzr_code"]] = row["practice_item_name"];
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      // Only booked lines with a practice text, and not of goods_type 4, can match an order's
      // marker.
      if (line.booked && line.goods_type != 4 && !line.practice_text.empty())
        by_practice_[line.practice_text].push_back(i);
      // Every line is indexed, including unbooked splits and type-4 lines. Order "A1" with data_id
      // "20" is keyed "A1|20", and an empty data_id becomes "A1|-1".
      by_number_[NumberKey(line.order_no, Number(line.data_id))].push_back(i);
    }
    for (const json& entry : ledger_) {
      const std::string kind = Str(entry, "kind");
      const int handheld = Int(entry, "handheld");
      // A request read as refused is not counted as keyed, but one with an unknown, busy or
      // missing answer counts as possibly keyed.
      if (Str(entry, "outcome") == "failure") continue;
      if (kind == "ZZCC") ++table_urges_[handheld];
      // Urges are keyed by the translated POS id so that they compare directly with Line::sku_id
      // and Line::category_id; a code with no translation counts under "".
      if (kind == "CPCC") ++dish_urges_[{handheld, Sku("GD", Str(entry, "dish"))}];
      if (kind == "CLCC") ++category_urges_[{handheld, Sku("GT", Str(entry, "category"))}];
      if (kind == "GT") serves_keyed_.insert({handheld, Sku("GD", Str(entry, "dish"))});
      // Confirmations keep the keyed dish code untranslated, matching how Contents calls
      // Confirmed.
      if (kind == "ZLQR") confirmed_.insert({handheld, Str(entry, "dish")});
    }
  }

  // Builds the key of by_number_ from the order number and a line number.
  static std::string NumberKey(const std::string& order_no, long long number) {
    return order_no + "|" + std::to_string(number);
  }

  // The lines claimed for each handheld's orders, by dish (after the orders are checked).
  void IndexClaims() {
    // Reads the claims that Orders, Contents and ClaimTwice left; lines still at handheld 0 are
    // left out of the index.
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].handheld != 0) claimed_[{lines_[i].handheld, lines_[i].sku_id}].push_back(i);
  }
  // A missing key returns a shared empty vector, so callers can loop without checking.
  const std::vector<size_t>& Claimed(int handheld, const std::string& sku) const {
    static const std::vector<size_t> kNone;
    auto it = claimed_.find({handheld, sku});
    return it == claimed_.end() ? kNone : it->second;
  }

  // Returns "" when the group or the code is unknown, and callers treat "" as "no translation".
  std::string Sku(const char* group, const std::string& code) const {
    auto g = codes_.find(group);
    if (g == codes_.end()) return "";
    auto it = g->second.find(code);
    return it == g->second.end() ? "" : it->second;
  }

  // Table codes come from the sorted map, so the list is sorted and comma-joined. It gives "-"
  // when no table holds the order or the order number is empty.
  std::string TablesOf(const std::string& order_no) const {
    std::string text;
    for (const auto& [code, state] : tables_)
      if (state.second == order_no && !order_no.empty()) text += (text.empty() ? "" : ",") + code;
    return text.empty() ? "-" : text;
  }

  // Locates a ledger entry for the reports by its request id, zero-padded handheld and table.
  std::string Where(const json& entry) const {
    return "请求" + Str(entry, "id") + " 手持机" + Hand(Int(entry, "handheld")) + " 台" +
           Str(entry, "table");
  }

  void Violation(const std::string& kind, const std::string& id, const std::string& detail) {
    result_.violations.push_back({{"kind", kind}, {"id", id}, {"detail", detail}});
  }

  // Reports a line with its order's tables, number, sku and quantity, its request text when there
  // is one, and a mark when it was returned.
  std::string Describe(const Line& line) const {
    return "明细" + line.detail_id + "(订单" + line.order_no + " 台" + TablesOf(line.order_no) +
           " 流水号" + line.data_id + " sku" + line.sku_id + " 数量" + Qty(line.quantity) +
           (line.practice_text.empty() ? "" : " 要求\"" + line.practice_text + "\"") +
           (line.returned ? " 已退" : "") + ")";
  }

  // Tallies the five outcomes per kind. An entry whose outcome is outside these five still creates
  // its kind's row but adds to no column. An entry with a non-null retryOf counts as a retry.
  void Count() {
    json kinds = json::object();
    for (const json& entry : ledger_) {
      const std::string kind = Str(entry, "kind");
      const std::string outcome = Str(entry, "outcome");
      if (!kinds.contains(kind))
        kinds[kind] = {{"success", 0}, {"failure", 0}, {"unknown", 0}, {"busy", 0}, {"none", 0}};
      if (kinds[kind].contains(outcome)) kinds[kind][outcome] = kinds[kind][outcome].get<int>() + 1;
      if (!entry.value("retryOf", json()).is_null()) ++retries_;
    }
    result_.counts["requests"] = ledger_.size();
    result_.counts["byKind"] = kinds;
  }

  // Every order a waiter keyed, with its retries (they share its marker).
  void Orders() {
    // Groups the DC entries into chains by marker, keeping the order in which markers first
    // appear; a chain is the first attempt and its retries.
    std::map<std::string, std::vector<const json*>> chains;
    std::vector<std::string> order;
    for (const json& entry : ledger_) {
      if (Str(entry, "kind") != "DC") continue;
      const std::string marker = Str(entry, "marker");
      if (!chains.count(marker)) order.push_back(marker);
      chains[marker].push_back(&entry);
    }
    int booked = 0;
    for (const std::string& marker : order) {
      const auto& chain = chains[marker];
      const json& first = *chain.front();
      // success means any attempt read success, found_on_bill means any attempt's bill check was
      // true, and failed_last means the final attempt read failure.
      bool success = false, found_on_bill = false, failed_last = false;
      for (const json* entry : chain) {
        if (Str(*entry, "outcome") == "success") success = true;
        if (entry->value("billCheck", json()).is_boolean() && (*entry)["billCheck"].get<bool>())
          found_on_bill = true;
      }
      const std::string last = Str(*chain.back(), "outcome");
      failed_last = last == "failure";
      std::vector<Line*> bookings;
      if (auto found = by_practice_.find(marker); found != by_practice_.end())
        for (size_t i : found->second) bookings.push_back(&lines_[i]);
      std::string held;
      for (const Line* line : bookings) held += " " + Describe(*line);
      const std::string where = Where(first) + " 标记" + marker;
      // Two or more booked lines carrying one marker means the one keyed order was booked more
      // than once.
      if (bookings.size() >= 2)
        Violation("booked_twice", Str(first, "id"),
                  where + ": 同一点菜在POS中记了" + std::to_string(bookings.size()) + "次:" + held);
      // A chain read as success, or seen on the bill, needs a booking; the kind names which of the
      // two was missing.
      if ((success || found_on_bill) && bookings.empty())
        Violation(success ? "success_but_absent" : "bill_but_absent", Str(first, "id"),
                  where + (success ? ": 读作成功, POS中没有" : ": 账单查询见到, POS中没有"));
      // Bookings despite a refusal. The kind follows the first attempt's outcome: a chain of busy
      // then failure with one booking is busy_but_present, reported as "busy/failure".
      if (!success && !found_on_bill && failed_last && !bookings.empty())
        Violation(Str(first, "outcome") == "busy" ? "busy_but_present" : "failure_but_present",
                  Str(first, "id"),
                  where + ": 读作" + Str(first, "outcome") + "/" + last + ", POS中却有:" + held);
      // A chain ending in unknown, busy or none that was never read as success or seen on the bill
      // is not a violation; it goes to unknown together with what the POS holds.
      if (!success && !failed_last && !found_on_bill)
        result_.unknown.push_back(
            {{"id", Str(*chain.back(), "id")},
             {"truth", bookings.empty() ? "POS中没有此点菜 (标记" + marker + ")"
                                        : "POS中有此点菜:" + held}});
      if (!bookings.empty()) ++booked;
      // Every booking is claimed by the first attempt's handheld. Contents checks the lines only
      // when exactly one booking exists; for duplicates ClaimTwice just claims them, so they are
      // not also reported as keyed by nobody.
      for (Line* line : bookings) line->handheld = Int(first, "handheld");
      if (bookings.size() == 1) Contents(chain, *bookings[0], marker);
      if (bookings.size() > 1)
        for (const Line* booking : bookings) ClaimTwice(chain, *booking, Int(first, "handheld"));
      // Keeps the first booking's order and the time of the last attempt, from which Tables
      // follows later moves; the order number is empty when nothing was booked.
      orders_.push_back({&first, bookings.empty() ? "" : bookings[0]->order_no, Ms(*chain.back())});
    }
    result_.counts["orders"] = {{"keyed", order.size()}, {"inPos", booked}, {"retries", retries_}};
  }

  // The lines of the booked order against the lines keyed.
  void Contents(const std::vector<const json*>& chain, Line& marked, const std::string& marker) {
    const long long marked_id = Number(marked.data_id);
    const json* keyed = nullptr;
    size_t marker_index = 0;
    for (const json* entry : chain) {
      const json& lines = (*entry)["lines"];
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].value("freeText", "") == marker &&
            Number(Str(*entry, "timeKey") + std::to_string(i + 1)) == marked_id) {
          keyed = entry;
          marker_index = i;
        }
    }
    (void)marker_index;
    const std::string id = Str(*chain.front(), "id");
    const int handheld = Int(*chain.front(), "handheld");
    // A booking whose line number matches no attempt cannot be compared line by line, so it is
    // reported once and the check stops.
    if (keyed == nullptr) {
      Violation("order_contents", id,
                Where(*chain.front()) + " 标记" + marker + ": POS中的流水号" + marked.data_id +
                    "不是所键入的任何一次点菜");
      return;
    }
    const std::string time_key = Str(*keyed, "timeKey");
    const json& lines = (*keyed)["lines"];
    const std::string where = Where(*keyed) + " 标记" + marker;
    // rows holds every non-type-4 line of the order with this line number, including unbooked
    // parts split off by returns; booked_rows holds only those with an entry.
    for (size_t i = 0; i < lines.size(); ++i) {
      const json& keyed_line = lines[i];
      const long long data_id = Number(time_key + std::to_string(i + 1));
      std::vector<Line*> rows, booked_rows;
      if (auto found = by_number_.find(NumberKey(marked.order_no, data_id));
          found != by_number_.end())
        for (size_t index : found->second) {
          Line& line = lines_[index];
          if (line.goods_type == 4) continue;
          rows.push_back(&line);
          if (line.booked) booked_rows.push_back(&line);
        }
      const std::string dish = keyed_line.value("dish", "");
      const std::string label = where + " 第" + std::to_string(i + 1) + "行 菜品" + dish;
      // A line keyed with an unknown dish (known false) must not be booked. An entry without the
      // flag counts as known.
      if (!keyed_line.value("known", true)) {
        if (!booked_rows.empty())
          Violation("order_contents", id,
                    label + ": 未知菜品却在POS中: " + Describe(*booked_rows[0]));
        continue;
      }
      // Exactly one booked row per keyed line; zero or several is a contents violation, and the
      // line is not checked further.
      if (booked_rows.size() != 1) {
        Violation("order_contents", id,
                  label + ": POS中有" + std::to_string(booked_rows.size()) + "条该行");
        continue;
      }
      Line& row = *booked_rows[0];
      // The booked row and its split-off parts are claimed together, so later checks see the
      // returned part under the same handheld.
      row.handheld = handheld;
      for (Line* split : rows) split->handheld = handheld;
      const std::string sku = Sku("GD", dish);
      // The dish is compared only when its code translates; an untranslated code is not flagged
      // here.
      if (!sku.empty() && row.sku_id != sku)
        Violation("order_contents", id, label + ": POS中是别的菜品: " + Describe(row));
      const std::string set_meal = keyed_line.value("setMeal", "");
      if (!set_meal.empty()) {
        // Set-meal entries are numbered per order creation (their code and a counter), so
        // an order holds several of one number: an item's own is the last before it, as
        // the POS books an order's entries in their order.
        Line* meal = nullptr;
        // Candidate entries share the item's relation_data_id within its order. The loop keeps the
        // last booked type-4 line, in lines_ order, whose detail id is below the item's.
        if (auto found = by_number_.find(NumberKey(row.order_no, Number(row.relation_data_id)));
            found != by_number_.end())
          for (size_t index : found->second) {
            Line& line = lines_[index];
            if (line.goods_type == 4 && line.booked &&
                Number(line.detail_id) < Number(row.detail_id))
              meal = &line;
          }
        const std::string meal_sku = Sku("TC", set_meal);
        // The item must be type 5, must have such an entry, and that entry's sku must match the
        // set meal when the code translates. A passing entry is claimed; set-meal items skip the
        // quantity and request checks.
        if (row.goods_type != 5 || meal == nullptr ||
            (!meal_sku.empty() && meal->sku_id != meal_sku))
          Violation("order_contents", id, label + ": 不在套餐" + set_meal + "里: " + Describe(row));
        else
          meal->handheld = handheld;
        continue;
      }
      // The quantity is summed over the booked row and its splits so that a later return does not
      // look like a change: keyed 2, rows 1.5 and 0.5 pass. The check is skipped when this
      // handheld confirmed a quantity of the dish.
      double quantity = 0;
      for (const Line* line : rows) quantity += line->quantity;
      if (!Confirmed(handheld, dish) &&
          std::fabs(quantity - keyed_line.value("quantity", 1)) > 0.0005)
        Violation("order_contents", id,
                  label + ": 数量" + std::to_string(keyed_line.value("quantity", 1)) + ", POS中" +
                      Qty(quantity) + ": " + Describe(row));
      // The marker line compares its free text, since the marker is its practice text. Other lines
      // build their names from the request codes, keeping unknown codes as they are, and the
      // comparison is by word sets.
      std::string requests = keyed_line.value("freeText", "");
      if (requests.empty())
        for (const json& code : keyed_line["requests"]) {
          auto name = practices_.find(code.get<std::string>());
          requests += " " + (name == practices_.end() ? code.get<std::string>() : name->second);
        }
      if (Words(requests) != Words(row.practice_text))
        Violation("order_contents", id,
                  label + ": 要求\"" + requests + "\", POS中\"" + row.practice_text + "\"");
    }
  }

  // The lines of an order booked more than once, already reported as such.
  void ClaimTwice(const std::vector<const json*>& chain, const Line& booking, int handheld) {
    // Claims the lines of one duplicate booking. For each attempt whose line numbers include the
    // booking's data_id, every non-type-4 line of that order with one of the attempt's numbers is
    // claimed, and so is each type-4 line whose data_id is a relation_data_id of a claimed type-5
    // line.
    for (const json* entry : chain) {
      const std::string time_key = Str(*entry, "timeKey");
      std::set<long long> ids;
      for (size_t i = 0; i < (*entry)["lines"].size(); ++i)
        ids.insert(Number(time_key + std::to_string(i + 1)));
      if (!ids.count(Number(booking.data_id))) continue;
      std::set<long long> meals;
      for (Line& line : lines_)
        if (line.order_no == booking.order_no && line.goods_type != 4 &&
            ids.count(Number(line.data_id))) {
          line.handheld = handheld;
          if (line.goods_type == 5) meals.insert(Number(line.relation_data_id));
        }
      for (Line& line : lines_)
        if (line.order_no == booking.order_no && line.goods_type == 4 &&
            meals.count(Number(line.data_id)))
          line.handheld = handheld;
    }
  }

  // Whether a quantity confirmation (ZLQR) of the dish by this handheld may have changed
  // a line's quantity.
  bool Confirmed(int handheld, const std::string& dish) const {
    // Looks up a confirmation of the dish by this handheld that was not read as refused; Contents
    // uses it to skip its quantity check.
    return confirmed_.count({handheld, dish}) > 0;
  }

  // Reports booked lines left unclaimed after Orders; these are bookings that no keyed order
  // accounts for.
  void Unclaimed() {
    for (const Line& line : lines_)
      if (line.booked && line.handheld == 0)
        Violation("order_nobody_keyed", "", "POS中有无人键入的点菜: " + Describe(line));
  }

  // Returned quantities per dish, across the site.
  void Returns() {
    // Per sku: sure sums the returns read as success, and unsure those read as unknown, none or
    // busy. Failures add only their ids. Quantities are parsed from the ledger's string field.
    std::map<std::string, double> sure, unsure;
    std::map<std::string, std::string> ids;
    for (const json& entry : ledger_) {
      if (Str(entry, "kind") != "TC") continue;
      const std::string sku = Sku("GD", Str(entry, "dish"));
      const double quantity = std::atof(Str(entry, "quantity").c_str());
      const std::string outcome = Str(entry, "outcome");
      if (outcome == "success") sure[sku] += quantity;
      if (outcome == "unknown" || outcome == "none" || outcome == "busy") unsure[sku] += quantity;
      ids[sku] += (ids[sku].empty() ? "" : ",") + Str(entry, "id");
    }
    std::map<std::string, double> pos;
    for (const Line& line : lines_) {
      if (!line.returned) continue;
      // A returned type-4 line is always a violation. Only returned type-2 lines add to the POS
      // totals.
      if (line.goods_type == 4) {
        Violation("return_nobody_keyed", "", "套餐被退, 无人键入: " + Describe(line));
        continue;
      }
      if (line.goods_type == 2) pos[line.sku_id] += line.quantity;
    }
    std::set<std::string> skus;
    for (const auto& [sku, q] : sure) skus.insert(sku);
    for (const auto& [sku, q] : unsure) skus.insert(sku);
    for (const auto& [sku, q] : pos) skus.insert(sku);
    int returns = 0;
    for (const std::string& sku : skus) {
      const double held = pos[sku];
      // The POS must hold at least the sure returns and at most the sure plus the unsure. With
      // sure 2 and unsure 1, POS 1.5 is return_lost, 4 is return_nobody_keyed, and 2.5 passes. The
      // 0.0005 margin absorbs rounding.
      if (held + 0.0005 < sure[sku])
        Violation("return_lost", ids[sku],
                  "sku" + sku + ": 退菜读作成功共" + Qty(sure[sku]) + ", POS中只退了" + Qty(held) +
                      " (请求" + ids[sku] + ")");
      else if (held > sure[sku] + unsure[sku] + 0.0005)
        Violation("return_nobody_keyed", ids[sku],
                  "sku" + sku + ": POS中退了" + Qty(held) + ", 键入的退菜至多" +
                      Qty(sure[sku] + unsure[sku]) + " (请求" +
                      (ids[sku].empty() ? "无" : ids[sku]) + ")");
      ++returns;
    }
    result_.counts["returnedDishes"] = returns;
  }

  // Every urge and serve in the POS must have been keyed by the waiter of its order.
  void UrgesAndServes() {
    // Only booked lines claimed by a handheld are checked; unclaimed ones were already reported by
    // Unclaimed.
    int urged = 0, served = 0;
    for (const Line& line : lines_) {
      if (!line.booked || line.handheld == 0) continue;
      if (line.urges > 0) {
        ++urged;
        auto count = [](const auto& counts, const auto& key) {
          auto it = counts.find(key);
          return it == counts.end() ? 0 : it->second;
        };
        // Every urge that could reach the line counts: the handheld's table urges, its urges of
        // this dish, and its urges of this category. A line urged 3 times, with 1 table urge and 1
        // dish urge keyed, is a violation (2 < 3). Keyed urges are not used up, so one table urge
        // covers every line of the handheld.
        const int keyed = count(table_urges_, line.handheld) +
                          count(dish_urges_, std::make_pair(line.handheld, line.sku_id)) +
                          count(category_urges_, std::make_pair(line.handheld, line.category_id));
        if (keyed < line.urges)
          Violation("urge_nobody_keyed", "",
                    "催菜" + std::to_string(line.urges) + "次, 手持机" + Hand(line.handheld) +
                        "只键入" + std::to_string(keyed) + "次可能的催菜: " + Describe(line));
      }
      if (line.served) {
        ++served;
        // A served line needs a serve of its dish keyed by its handheld that was not read as
        // refused.
        if (!serves_keyed_.count({line.handheld, line.sku_id}))
          Violation("serve_nobody_keyed", "",
                    "手持机" + Hand(line.handheld) + "没有键入此菜的划菜: " + Describe(line));
      }
    }
    // A serve read as a success left at least one line of the dish served.
    for (const json& entry : ledger_) {
      // The reverse check: a serve read as success needs at least one served line of the dish
      // among the handheld's claimed lines.
      if (Str(entry, "kind") != "GT" || Str(entry, "outcome") != "success") continue;
      const std::string sku = Sku("GD", Str(entry, "dish"));
      bool found = false;
      for (size_t index : Claimed(Int(entry, "handheld"), sku))
        if (lines_[index].served) found = true;
      if (!found)
        Violation("serve_lost", Str(entry, "id"),
                  Where(entry) + " 菜品" + Str(entry, "dish") + ": 划菜读作成功, POS中该菜未划");
    }
    result_.counts["urgedLines"] = urged;
    result_.counts["servedLines"] = served;
  }

  // A confirmed quantity read as success must equal the total of some claimed line of the dish, to
  // within 0.0005.
  void Quantities() {
    for (const json& entry : ledger_) {
      if (Str(entry, "kind") != "ZLQR" || Str(entry, "outcome") != "success") continue;
      const std::string sku = Sku("GD", Str(entry, "dish"));
      const double quantity = std::atof(Str(entry, "quantity").c_str());
      // A line a return split later counts with its returned part.
      std::map<std::pair<std::string, std::string>, double> lines;
      for (size_t index : Claimed(Int(entry, "handheld"), sku))
        lines[{lines_[index].order_no, lines_[index].data_id}] += lines_[index].quantity;
      bool found = false;
      for (const auto& [key, held] : lines)
        if (std::fabs(held - quantity) < 0.0005) found = true;
      if (!found)
        Violation("quantity_lost", Str(entry, "id"),
                  Where(entry) + " 菜品" + Str(entry, "dish") + ": 重量确认" +
                      Str(entry, "quantity") + "读作成功, POS中没有该数量的此菜");
    }
  }

  // The tables as the screens left them, and the orders on them after moves and joins.
  void Tables() {
    // Open, move and join steps are sorted by keyed time; stable_sort keeps the ledger order for
    // equal times.
    std::vector<const json*> steps;
    for (const json& entry : ledger_) {
      const std::string kind = Str(entry, "kind");
      if (kind == "KT" || kind == "CT" || kind == "HT" || kind == "BT") steps.push_back(&entry);
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const json* a, const json* b) { return Ms(*a) < Ms(*b); });
    enum State { kFree, kOpen, kUnsure };
    std::map<std::string, State> state;
    std::map<std::string, std::string> last_id;
    for (const json* entry : steps) {
      const std::string kind = Str(*entry, "kind"), outcome = Str(*entry, "outcome");
      const std::string table = Str(*entry, "table"), target = Str(*entry, "target");
      // Success opens a table. An unsettled answer makes it unsure unless it was already read
      // open. A failure changes nothing but still records the request id for the report.
      const bool sure = outcome == "success" || outcome == "failure";
      if (kind == "KT" || kind == "CT") {
        if (outcome == "success") state[table] = kOpen;
        if (!sure && state[table] != kOpen) state[table] = kUnsure;
        last_id[table] = Str(*entry, "id");
        continue;
      }
      if (outcome == "success") {
        // A successful move frees the source and opens the target, and a join leaves both open. An
        // unsettled move or join makes both tables unsure.
        state[table] = kind == "HT" ? kFree : kOpen;
        state[target] = kOpen;
      } else if (!sure) {
        state[table] = state[target] = kUnsure;
      }
      last_id[table] = last_id[target] = Str(*entry, "id");
    }
    int checked = 0;
    // Only tables with a settled reading are compared. A table missing from the POS counts as not
    // in use.
    for (const auto& [table, read] : state) {
      if (read == kUnsure) continue;
      ++checked;
      auto pos = tables_.find(table);
      const bool in_use = pos != tables_.end() && pos->second.first;
      if (read == kOpen && !in_use)
        Violation("table_state", last_id[table],
                  "台" + table + ": 屏幕上已开台, POS中空闲 (请求" + last_id[table] + ")");
      if (read == kFree && in_use)
        Violation("table_state", last_id[table],
                  "台" + table + ": 屏幕上已换走, POS中仍占用, 订单" + pos->second.second +
                      " (请求" + last_id[table] + ")");
    }
    result_.counts["tablesChecked"] = checked;

    // Each booked order sits on the table its moves and joins lead to.
    for (const auto& [entry, order_no, after_ms] : orders_) {
      // For each booked order, follows the moves and joins made at or after its last attempt from
      // its table, going to the target on each success. A path through T1, a move to T2 and a join
      // to T3 expects the order on T3. Any unsettled step skips the check.
      if (order_no.empty()) continue;
      std::string table = Str(*entry, "table");
      bool sure = true;
      for (const json* step : steps) {
        if (Ms(*step) < after_ms || Str(*step, "table") != table) continue;
        const std::string kind = Str(*step, "kind"), outcome = Str(*step, "outcome");
        if (kind != "HT" && kind != "BT") continue;
        if (outcome == "success") table = Str(*step, "target");
        if (outcome != "success" && outcome != "failure") sure = false;
      }
      if (!sure) continue;
      auto pos = tables_.find(table);
      if (pos == tables_.end() || pos->second.second != order_no)
        Violation("order_table", Str(*entry, "id"),
                  Where(*entry) + " 标记" + Str(*entry, "marker") + ": 换台/并台后应在台" + table +
                      ", POS中该订单" + order_no + "在台" + TablesOf(order_no));
    }
  }

  // Which orders share a bill, as the screens tell it: a table opened starts a bill, a move
  // takes it along, a join puts two together. Orders on one bill in the ledger must be on
  // one order in the POS, and orders on different bills on different ones.
  void Joins() {
    // Groups orders into bills with a union-find over bill ids. Opening a table starts a bill, an
    // order on a table without one starts one, a move carries the bill to its target, and a join
    // merges the source's root into the target's. Steps run in keyed time.
    std::vector<const json*> steps;
    for (const json& entry : ledger_) {
      const std::string kind = Str(entry, "kind");
      if (kind == "KT" || kind == "CT" || kind == "HT" || kind == "BT" || kind == "DC")
        steps.push_back(&entry);
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const json* a, const json* b) { return Ms(*a) < Ms(*b); });
    std::vector<int> parent;
    std::set<int> unsure;
    // Walks parent links to the root without compressing; the number of bills is bounded by the
    // number of steps.
    auto find = [&](int bill) {
      while (parent[static_cast<size_t>(bill)] != bill) bill = parent[static_cast<size_t>(bill)];
      return bill;
    };
    auto fresh = [&] {
      parent.push_back(static_cast<int>(parent.size()));
      return parent.back();
    };
    std::map<std::string, int> bill_of;                        // table -> bill
    std::map<std::string, std::pair<int, const json*>> batch;  // marker -> bill, first entry
    for (const json* entry : steps) {
      const std::string kind = Str(*entry, "kind"), outcome = Str(*entry, "outcome");
      const std::string table = Str(*entry, "table"), target = Str(*entry, "target");
      const bool done = outcome == "success";
      const bool open_question = outcome != "success" && outcome != "failure";
      if (kind == "KT" || kind == "CT") {
        if (done && !bill_of.count(table)) bill_of[table] = fresh();
        // An unsettled open marks the new bill unsure only when the table had none; an existing
        // bill is left as it is.
        if (open_question && !bill_of.count(table)) unsure.insert(bill_of[table] = fresh());
      } else if (kind == "DC") {
        if (!bill_of.count(table)) bill_of[table] = fresh();
        const std::string marker = Str(*entry, "marker");
        // Only a marker's first attempt records its bill and entry; retries do not move it.
        if (!batch.count(marker)) batch[marker] = {bill_of[table], entry};
      } else {
        if (!bill_of.count(table)) bill_of[table] = fresh();
        if (!bill_of.count(target)) bill_of[target] = fresh();
        // An unsettled move or join makes both current roots unsure, and nothing is moved or
        // merged.
        if (open_question) {
          unsure.insert(find(bill_of[table]));
          unsure.insert(find(bill_of[target]));
        } else if (done && kind == "HT") {
          // A move replaces whatever bill the target had with the source's bill and leaves the
          // source table without one.
          bill_of[target] = bill_of[table];
          bill_of.erase(table);
        } else if (done) {
          const int from = find(bill_of[table]), to = find(bill_of[target]);
          parent[static_cast<size_t>(from)] = to;
          // Unsureness passes from the merged root to the new root only; merging into an unsure
          // root keeps that root unsure.
          if (unsure.count(from)) unsure.insert(to);
        }
      }
    }
    // Maps each marker to its POS order by the first booked line whose practice text is the
    // marker; emplace keeps the first one.
    std::map<std::string, std::string> order_of;  // marker -> POS order
    for (const Line& line : lines_)
      if (line.booked && line.goods_type != 4 && !line.practice_text.empty())
        order_of.emplace(line.practice_text, line.order_no);
    std::map<int, std::map<std::string, std::vector<std::string>>> by_bill;  // bill -> order
    std::map<std::string, std::map<int, std::vector<std::string>>> by_order;
    for (const auto& [marker, placed] : batch) {
      auto order = order_of.find(marker);
      const int bill = find(placed.first);
      // Markers not booked, or on a bill whose final root is unsure, are left out of both
      // comparisons.
      if (order == order_of.end() || unsure.count(bill)) continue;
      const std::string text =
          Str(*placed.second, "id") + "(台" + Str(*placed.second, "table") + " 标记" + marker + ")";
      by_bill[bill][order->second].push_back(text);
      by_order[order->second][bill].push_back(text);
    }
    auto join = [](const std::vector<std::string>& texts) {
      std::string all;
      for (const std::string& text : texts) all += (all.empty() ? "" : ", ") + text;
      return all;
    };
    // Orders keyed on separate bills that the POS holds in one order: a join that the screens
    // never showed.
    for (const auto& [order, bills] : by_order) {
      if (bills.size() < 2) continue;
      std::string detail = "POS订单" + order + "(台" + TablesOf(order) + ")里有屏幕上未并台的点菜:";
      for (const auto& [bill, texts] : bills) detail += " [" + join(texts) + "]";
      Violation("join_unread", bills.begin()->second.front().substr(0, 9), detail);
    }
    // One bill that the POS spread over several orders: a join or move that was read but not
    // applied.
    for (const auto& [bill, orders] : by_bill) {
      if (orders.size() < 2) continue;
      std::string detail =
          "屏幕上同一账单的点菜在POS中分属" + std::to_string(orders.size()) + "个订单:";
      for (const auto& [order, texts] : orders) detail += " 订单" + order + "[" + join(texts) + "]";
      Violation("join_lost", orders.begin()->second.front().substr(0, 9), detail);
    }
  }

  // What the POS holds for each change (not an order) whose outcome the waiter could not
  // read: the tables it named, or the lines of its dish on the waiter's orders.
  void Unsettled() {
    // Reports what the POS holds for each non-order request whose outcome was neither success nor
    // failure; order requests are settled in Orders.
    auto table_text = [&](const std::string& table) {
      auto pos = tables_.find(table);
      if (pos == tables_.end()) return "台" + table + "不在POS中";
      return "台" + table + (pos->second.first ? "占用, 订单" + pos->second.second : "空闲");
    };
    for (const json& entry : ledger_) {
      const std::string kind = Str(entry, "kind"), outcome = Str(entry, "outcome");
      if (outcome == "success" || outcome == "failure" || kind == "DC") continue;
      std::string truth;
      if (kind == "KT" || kind == "CT" || kind == "ZZCC" || kind == "CLCC" || kind == "DJZD" ||
          kind == "DXFD") {
        truth = table_text(Str(entry, "table"));
      } else if (kind == "HT" || kind == "BT") {
        truth = table_text(Str(entry, "table")) + "; " + table_text(Str(entry, "target"));
      } else if (kind == "TC" || kind == "GT" || kind == "CPCC" || kind == "ZLQR") {
        // Dish requests summarise the claimed lines of the dish for the handheld: the number of
        // lines, the quantity not returned and returned, the served lines and the total urges.
        const std::string sku = Sku("GD", Str(entry, "dish"));
        int count = 0, served = 0, urges = 0;
        double held = 0, returned = 0;
        for (size_t index : Claimed(Int(entry, "handheld"), sku)) {
          const Line& line = lines_[index];
          ++count;
          (line.returned ? returned : held) += line.quantity;
          served += line.served ? 1 : 0;
          urges += line.urges;
        }
        truth = "菜品" + Str(entry, "dish") + "在手持机" + Hand(Int(entry, "handheld")) +
                "的订单中: " + std::to_string(count) + "行, 未退" + Qty(held) + ", 已退" +
                Qty(returned) + ", 已划" + std::to_string(served) + "行, 催菜" +
                std::to_string(urges) + "次";
      } else {
        continue;  // a query, the power-on, a login: nothing changes in the POS
      }
      // The truth is prefixed with the outcome read, for example "busy: …".
      result_.unknown.push_back({{"id", Str(entry, "id")}, {"truth", outcome + ": " + truth}});
    }
  }

  const std::vector<json>& ledger_;
  std::vector<Line> lines_;
  // Indexes into lines_: booked lines by their request text (an order's marker), lines by
  // order and line number, claimed lines by handheld and dish.
  std::unordered_map<std::string, std::vector<size_t>> by_practice_;
  // Keys are NumberKey strings; each vector holds every line with that order and number.
  std::unordered_map<std::string, std::vector<size_t>> by_number_;
  std::map<std::pair<int, std::string>, std::vector<size_t>> claimed_;
  // What the waiters keyed (not read as refused): urges per handheld, dish and category,
  // serves and quantity confirmations per handheld and dish.
  std::map<int, int> table_urges_;
  std::map<std::pair<int, std::string>, int> dish_urges_, category_urges_;
  std::set<std::pair<int, std::string>> serves_keyed_, confirmed_;
  // Holds the POS table state as loaded, never changed by the checks.
  std::map<std::string, std::pair<bool, std::string>> tables_;  // code -> in use, order
  std::map<std::string, std::map<std::string, std::string>> codes_;
  std::map<std::string, std::string> practices_;
  // A keyed order found in the POS: its first ledger entry, the POS order number, and the time of
  // its last attempt.
  struct Booked {
    const json* entry;
    std::string order_no;
    long long after_ms;
  };
  std::vector<Booked> orders_;
  int retries_ = 0;
  Reconciliation result_;
};

}  // namespace

// Appends to *entries; empty lines are skipped. A line that is not a JSON object is tolerated only
// when it is the last, as a write cut off when the run was killed; anywhere else it fails with its
// line number.
bool ReadLedger(const std::string& path, std::vector<json>* entries, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Parses without exceptions, so invalid JSON yields a value that is not an object and is
    // handled by the check below.
    json entry = json::parse(lines[i], nullptr, false);
    if (entry.is_object()) {
      entries->push_back(std::move(entry));
      continue;
    }
    if (i + 1 == lines.size()) break;  // cut off when the run was killed
    *error = path + ": line " + std::to_string(i + 1) + " is no JSON object";
    return false;
  }
  return true;
}

// Builds one Checker per call, reading the POS in its constructor, and runs all checks once.
Reconciliation Reconcile(const std::vector<json>& ledger, possim::Db& db) {
  return Checker(ledger, db).Run();
}

json Reconciliation::ToJson() const {
  return {{"holds", holds}, {"counts", counts}, {"violations", violations}, {"unknown", unknown}};
}

// Prints the result first, then one row per kind in the column order
// success/failure/unknown/busy/none, then the order totals, then each violation and each unknown
// request with its truth. Sections with no entries are left out.
std::string Reconciliation::Text() const {
  std::string text = holds ? "账本核对通过\n"
                           : "账本核对未通过: " + std::to_string(violations.size()) + "处不符\n";
  text += "\n按请求类别 (成功/失败/结果未知/繁忙/无应答):\n";
  if (counts.contains("byKind"))
    for (const auto& [kind, c] : counts["byKind"].items())
      text += "  " + kind + ": " + std::to_string(c.value("success", 0)) + "/" +
              std::to_string(c.value("failure", 0)) + "/" + std::to_string(c.value("unknown", 0)) +
              "/" + std::to_string(c.value("busy", 0)) + "/" + std::to_string(c.value("none", 0)) +
              "\n";
  if (counts.contains("orders"))
    text += "点菜: 键入" + counts["orders"].value("keyed", json(0)).dump() + ", POS中有" +
            counts["orders"].value("inPos", json(0)).dump() + ", 重新键入" +
            counts["orders"].value("retries", json(0)).dump() + "\n";
  if (!violations.empty()) text += "\n不符:\n";
  for (const json& v : violations)
    text += "  [" + v.value("kind", "") + "] " + v.value("detail", "") + "\n";
  if (!unknown.empty()) text += "\n结果未知的请求及POS中的实情:\n";
  for (const json& u : unknown)
    text += "  " + u.value("id", "") + ": " + u.value("truth", "") + "\n";
  return text;
}

}  // namespace servicesim
