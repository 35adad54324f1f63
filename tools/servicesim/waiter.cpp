#include "waiter.h"

#include <ctime>
#include <optional>
#include <thread>

#include "driver/radio/frame.h"
#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace servicesim {

using handheldsim::Received;
using handheldsim::RequestTrace;
using handheldsim::SimHandheld;
using nlohmann::json;

namespace {

constexpr int64_t kScreenWaitMs = 30000;  // a waiter gives up on an answer after 30 s
constexpr size_t kScreensPerPage = 4;

// Air time of a frame of `data` bytes between the length byte and the checksum, with its
// acknowledgement (a control frame of 6 bytes).
double FrameAndAck(size_t data) {
  return driver::TransmissionMs(data + 8) + driver::TransmissionMs(6);
}

}  // namespace

json KeyedFields(const Keyed& keyed) {
  json fields = json::object();
  if (!keyed.table.empty()) fields["table"] = keyed.table;
  if (!keyed.target.empty()) fields["target"] = keyed.target;
  if (!keyed.dish.empty()) fields["dish"] = keyed.dish;
  if (!keyed.category.empty()) fields["category"] = keyed.category;
  if (!keyed.reason.empty()) fields["reason"] = keyed.reason;
  if (!keyed.quantity.empty()) fields["quantity"] = keyed.quantity;
  if (keyed.kind == "KT" || keyed.kind == "DC") fields["guests"] = keyed.guests;
  if (keyed.kind == "DL") fields["wrongPassword"] = keyed.wrong_password;
  if (keyed.kind == "DC") {
    fields["marker"] = keyed.marker;
    fields["timeKey"] = keyed.time_key;
    fields["orderRequests"] = keyed.order_requests;
    json lines = json::array();
    for (const OrderLine& line : keyed.lines)
      lines.push_back({{"dish", line.dish},
                       {"quantity", line.quantity},
                       {"requests", line.requests},
                       {"freeText", line.free_text},
                       {"setMeal", line.set_meal},
                       {"known", line.known}});
    fields["lines"] = std::move(lines);
  }
  return fields;
}

Waiter::Waiter(handheldsim::SimStation& station, int station_number, int handheld, Session session,
               Ledger& ledger, const RunClock& clock, uint64_t seed)
    : station_(station),
      station_number_(station_number),
      handheld_(handheld),
      session_(std::move(session)),
      ledger_(ledger),
      clock_(clock),
      pace_(seed * 7919ULL + static_cast<uint64_t>(handheld) * 104729ULL + 17) {}

bool Waiter::Keying() const {
  return !*clock_.interrupted && std::chrono::steady_clock::now() < clock_.stop_keying;
}

bool Waiter::Over() const {
  return *clock_.interrupted || std::chrono::steady_clock::now() >= clock_.give_up;
}

void Waiter::Pause(int64_t ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (Keying() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int64_t Waiter::ThinkMs() {
  int64_t low = clock_.think_min_ms, high = clock_.think_max_ms;
  // At the rush of a lunch (its first two minutes) everyone keys as fast as they can.
  if (clock_.lunch && std::chrono::steady_clock::now() - clock_.start < std::chrono::minutes(2))
    high = low + (high - low) / 4;
  if (high <= low) return low;
  return low + static_cast<int64_t>(pace_() % static_cast<uint64_t>(high - low + 1));
}

std::string Waiter::NextId() {
  char id[24];
  std::snprintf(id, sizeof id, "h%03d-%04d", handheld_, ++requests_);
  return id;
}

Waiter::Read Waiter::Key(const Keyed& keyed, const std::string& retry_of, bool page_all) {
  Read read;
  const uint64_t tag = ++next_tag_;
  const int64_t keyed_ms = handheldsim::EpochMs();
  size_t seen = 0;
  station_.With(static_cast<uint8_t>(handheld_), [&](SimHandheld& handheld) {
    seen = handheld.received().size();
    handheld.TakeTraces();
    handheld.Queue(handheldsim::Request{keyed.code, keyed.packets, keyed.control, tag});
  });
  double air = 0;
  for (const std::string& packet : keyed.packets) air += FrameAndAck(packet.size() + 2);

  RequestTrace trace;
  std::vector<Received> screens;
  int64_t first_screen_ms = 0;
  bool page_done = false;
  bool answered = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kScreenWaitMs);
  for (;;) {
    std::vector<Received> got;
    station_.With(static_cast<uint8_t>(handheld_), [&](SimHandheld& handheld) {
      for (const RequestTrace& t : handheld.TakeTraces())
        if (t.tag == tag) trace = t;
      const auto& received = handheld.received();
      got.assign(received.begin() + static_cast<long>(std::min(seen, received.size())),
                 received.end());
      seen = received.size();
    });
    for (const Received& item : got) {
      // A message, or a late screen of an earlier request (it carries that request's
      // code), is no answer to this one.
      if (item.kind == Received::kMessage || item.code != keyed.code) continue;
      if (first_screen_ms == 0) first_screen_ms = item.ms;
      screens.push_back(item);
      answered = true;
      if (item.kind != Received::kScreen) {
        page_done = true;
        continue;
      }
      air += FrameAndAck(item.data.size() + 2);
      page_done =
          item.number == item.total || static_cast<size_t>(item.number) % kScreensPerPage == 0;
    }
    if (answered && page_done) {
      const Received& last = screens.back();
      // A reply of more pages: the waiter pages on (or, for the bill, reads it all).
      if (last.kind == Received::kScreen && last.number < last.total &&
          (page_all || session_.DrawPageOn()) && !Over()) {
        station_.With(static_cast<uint8_t>(handheld_), [&](SimHandheld& handheld) {
          handheld.Queue(handheldsim::Request{driver::kCodeNextPage, {}, true, 0});
        });
        air += driver::TransmissionMs(6);
        page_done = false;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kScreenWaitMs);
      } else {
        break;
      }
    }
    if (std::chrono::steady_clock::now() > deadline || Over()) {
      station_.With(static_cast<uint8_t>(handheld_), [&](SimHandheld& handheld) {
        for (const RequestTrace& t : handheld.TakeTraces())
          if (t.tag == tag && trace.starts == 0) trace = t;
        handheld.Cancel();
      });
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  json shown = json::array();
  for (const Received& item : screens) {
    std::string text;
    if (item.kind == Received::kScreen) text = exchange::ToUtf8(item.data);
    if (item.kind == Received::kLoginAnswer)
      text =
          std::string("result ") + std::to_string(item.data.empty() ? 0 : item.data[0]) + " " +
          exchange::ToUtf8(exchange::Trim(item.data.substr(std::min<size_t>(1, item.data.size()))));
    if (item.kind == Received::kPowerOn)
      text = "power-on " + exchange::ToUtf8(exchange::Trim(
                               item.data.substr(std::min<size_t>(13, item.data.size()))));
    shown.push_back({{"ms", item.ms}, {"text", text}});
    if (item.kind == Received::kScreen) read.text += item.data;
  }
  read.whole = screens.empty() || screens.back().kind != Received::kScreen ||
               screens.back().number >= screens.back().total;
  if (screens.empty()) {
    read.outcome = Outcome::kNone;
  } else if (screens.front().kind == Received::kLoginAnswer) {
    read.outcome = !screens.front().data.empty() && screens.front().data[0] == 1
                       ? Outcome::kSuccess
                       : Outcome::kFailure;
  } else if (screens.front().kind == Received::kPowerOn) {
    read.outcome = Outcome::kSuccess;
  } else {
    read.outcome = ClassifyText(keyed.kind, exchange::ToUtf8(read.text));
  }

  json entry = {{"id", NextId()},
                {"handheld", handheld_},
                {"station", station_number_},
                {"waiter", WaiterCode(handheld_)},
                {"kind", keyed.kind},
                {"code", keyed.code},
                {"keyedMs", keyed_ms},  // when the waiter had keyed it, sent or not
                // Null when the handheld never got to send (no poll came).
                {"firstPacketMs", trace.first_packet_ms ? json(trace.first_packet_ms) : json()},
                {"lastPacketMs", trace.last_packet_ms ? json(trace.last_packet_ms) : json()},
                {"firstScreenMs", first_screen_ms ? json(first_screen_ms) : json(nullptr)},
                {"screens", std::move(shown)},
                {"outcome", OutcomeName(read.outcome)},
                {"airtimeFloorMs", static_cast<int64_t>(air + 0.5)},
                {"repeats", std::max(trace.starts - 1, 0)},
                {"retryOf", retry_of.empty() ? json(nullptr) : json(retry_of)}};
  entry.update(KeyedFields(keyed));
  read.entry = std::move(entry);
  return read;
}

void Waiter::SettleOrder(const Keyed& order, Read read) {
  Keyed keyed = order;
  for (int attempt = 0;; ++attempt) {
    const bool unsure = read.outcome == Outcome::kBusy || read.outcome == Outcome::kUnknown ||
                        read.outcome == Outcome::kNone;
    if (!unsure || attempt >= 3 || !Keying()) {
      ledger_.Write(read.entry);
      session_.Apply(keyed, read.outcome);
      return;
    }
    // The waiter looks at the bill: the order is there, or it is keyed again.
    std::optional<bool> present;
    for (int look = 0; look < 3 && !present && !Over(); ++look) {
      Pause(ThinkMs() / 2);
      Read bill = Key(session_.BillQuery(keyed.table), "", true);
      ledger_.Write(bill.entry);
      if (bill.outcome != Outcome::kSuccess) continue;
      // A bill read in part shows what it shows; a dish missing from it may be on a page that
      // never came, so the waiter looks again rather than key the order twice.
      const bool shown = session_.BillShowsOrder(keyed, bill.text);
      if (shown || bill.whole) present = shown;
    }
    read.entry["billCheck"] = present ? json(*present) : json(nullptr);
    ledger_.Write(read.entry);
    if (!present) {
      session_.Apply(keyed, read.outcome);
      return;
    }
    if (*present) {
      session_.Apply(keyed, Outcome::kSuccess);
      return;
    }
    if (!Keying()) return;
    const std::string first = read.entry["retryOf"].is_string()
                                  ? read.entry["retryOf"].get<std::string>()
                                  : read.entry["id"].get<std::string>();
    keyed = Stamped(keyed);
    read = Key(keyed, first, false);
  }
}

Keyed Waiter::Stamped(const Keyed& order) {
  // The POS numbers an order's lines by the second of its time and the line: two orders of
  // one waiter (whose tables may be joined) never share a second.
  std::time_t now = std::time(nullptr);
  while (now <= last_order_second_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = std::time(nullptr);
  }
  last_order_second_ = now;
  std::tm local{};
  localtime_r(&now, &local);
  return session_.Again(order, local.tm_hour, local.tm_min, local.tm_sec);
}

void Waiter::Run() {
  // At a lunch most waiters switch on within the first seconds; otherwise over a minute.
  const int64_t spread = clock_.lunch ? 15000 : 60000;
  Pause(static_cast<int64_t>(pace_() % static_cast<uint64_t>(spread)));
  while (Keying()) {
    if (session_.logged_in()) {
      if (int seconds = session_.DrawOutOfRange(); seconds > 0) {
        // Out of range: the handheld hears nothing, and is switched on again afterwards.
        station_.With(static_cast<uint8_t>(handheld_),
                      [&](SimHandheld& handheld) { handheld.download().SetSilent(seconds); });
        Pause(seconds * 1000LL);
        session_.Apply(Keyed{"POWER"}, Outcome::kFailure);
        continue;
      }
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Keyed keyed = session_.Next(local.tm_hour, local.tm_min, local.tm_sec);
    if (keyed.kind == "DC") keyed = Stamped(keyed);
    Read read = Key(keyed, "", false);
    if (keyed.kind == "DC") {
      SettleOrder(keyed, std::move(read));
    } else {
      ledger_.Write(read.entry);
      session_.Apply(keyed, read.outcome);
    }
    Pause(ThinkMs());
  }
}

}  // namespace servicesim
