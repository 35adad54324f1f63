// A data download on COM1 while COM2-COM8 keep serving. The driver's polling core
// (TReadThread with its port layer and a thread per station) runs in this process against 8
// simulated stations on pseudo-terminals at the radio's 960 bytes a second, as the window of
// a running Orvex would drive it: the download starts with StartDownload on the running
// threads. A stand-in gateway on the link gives the download's go-ahead and answers each
// request of the real translation path (request file, WM_LINK, reply file, reply notice) a
// fixed 200 ms after it was announced, the requests of different stations in parallel.
//
//   download_alongside [seconds] [handhelds-per-station] [--quiet-com1]   default 120 16
//
// With --quiet-com1 the driver does not poll COM1's handhelds (they are not in its list for
// COM1; the download reaches them all the same), so that no answer to a poll is on its way
// when the download takes the port over: the download's own time, apart from that hand-over.
//
// On COM2-COM8 each handheld keys a bill query, reads the answer, and keys the next one after
// a think time of 2 to 12 s drawn from a generator seeded with its number, so every phase
// offers the same load. Its wait runs from the last packet of its request on the air to the
// arrival of the first reply screen. Phases, each with its own fresh driver core and stations:
//   alone   the download on COM1 to its 16 handhelds, COM2-COM8 polling idle handhelds;
//   A       COM2-COM8 serving for `seconds`, COM1 polling its 16 idle handhelds (unless
//           --quiet-com1);
//   B       the same load while COM1 downloads, the download started again as long as the
//           phase is shorter than `seconds`; the handhelds key until the last download ends.
// Each download's time counts only when every handheld holds every file byte for byte.
// Goals: the download within 5 % of its floor (download_floor.h) with COM2-COM8 busy, and
// the p95 wait of COM2-COM8 with the download at most 1.1 x their p95 wait without it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download_floor.h"
#include "driver/download/download_mode.h"
#include "driver/download/download_state.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/read_thread.h"
#include "driver/translate/operate_file.h"
#include "driver/translate/station_translation.h"
#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "sim_station.h"

namespace {

using Clock = std::chrono::steady_clock;
using handheldsim::Received;
using handheldsim::RequestTrace;
using handheldsim::SimHandheld;
using handheldsim::SimStation;

constexpr int kStations = 8;
constexpr int kDownloadHandhelds = 16;  // on COM1, as download_timing's largest case
constexpr auto kGatewayTime = std::chrono::milliseconds(200);
constexpr int kThinkMinMs = 2000;
constexpr int kThinkMaxMs = 12000;
constexpr uint64_t kSeed = 19;
constexpr uint8_t kBillQuery = 26;
constexpr auto kScreenWait = std::chrono::seconds(30);  // a person gives up after it

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The stand-in gateway: the download's go-ahead at once, and each announced request
// answered kGatewayTime after its announcement by a worker of its slot.
class StandInGateway {
 public:
  StandInGateway(std::string folder, int64_t number, std::string* error)
      : folder_(std::move(folder)),
        txt_(exchange::ExchangeFolder(folder_)),
        endpoint_(exchange::LinkEndpoint::Bind(folder_, std::to_string(number), error)) {}
  ~StandInGateway() { Stop(); }
  bool bound() const { return endpoint_ != nullptr; }

  void Start(driver::TReadThread& thread) {
    thread_ = &thread;
    for (int slot = exchange::kFirstSlot; slot <= exchange::kLastSlot; ++slot)
      workers_.emplace_back([this, slot] { Serve(slot); });
    receiver_ = std::thread([this] { Receive(); });
  }
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    arrived_.notify_all();
    if (receiver_.joinable()) receiver_.join();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

 private:
  void Receive() {
    while (!stopped()) {
      auto message = endpoint_->Wait(50);
      if (!message || message->msg != exchange::kWmLink) continue;
      if (message->lparam == exchange::kLinkPing) {
        // The window forwards the gateway's echo to the polling thread.
        thread_->Post({exchange::kThreadPing, 0, exchange::kLinkPing});
      } else if (message->lparam >= exchange::kFirstSlot &&
                 message->lparam <= exchange::kLastSlot) {
        {
          std::lock_guard lock(mutex_);
          announced_[static_cast<int>(message->lparam)].push_back(Clock::now());
        }
        arrived_.notify_all();
      }
    }
  }
  void Serve(int slot) {
    for (;;) {
      Clock::time_point when;
      {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return stop_ || !announced_[slot].empty(); });
        if (stop_) return;
        when = announced_[slot].front();
        announced_[slot].pop_front();
      }
      std::this_thread::sleep_until(when + kGatewayTime);
      exchange::Lines request;
      exchange::ReadLines(exchange::JoinPath(txt_, exchange::RequestFileName(slot)), request);
      if (request.empty()) continue;
      std::string text = "bill " + exchange::Trim(request.back());
      text.resize(40, '.');
      exchange::WriteLines(exchange::JoinPath(txt_, exchange::ReplyFileName(slot)),
                           {request.front(), text.substr(0, 20), text.substr(20)});
      thread_->Post({exchange::kThreadReply, 0, slot});
    }
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  std::string folder_, txt_;
  std::unique_ptr<exchange::LinkEndpoint> endpoint_;
  driver::TReadThread* thread_ = nullptr;
  std::thread receiver_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<int, std::deque<Clock::time_point>> announced_;  // guarded by mutex_
  bool stop_ = false;                                       // guarded by mutex_
};

// The download's reports: the last status of each handheld and the end.
class EndObserver : public driver::DownloadObserver {
 public:
  void Status(size_t, int handheld, const std::string& text, bool) override {
    std::lock_guard lock(mutex_);
    last_[handheld] = text;
  }
  void Message(const std::string&, const std::string&) override {}
  void Ended() override {
    {
      std::lock_guard lock(mutex_);
      ++ended_;
    }
    changed_.notify_all();
  }
  // Waits for the end of download number `count` (from 1).
  void AwaitEnd(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ >= count; });
  }
  int Succeeded() {
    std::lock_guard lock(mutex_);
    const std::string success = exchange::G("下载成功!");
    return static_cast<int>(std::count_if(
        last_.begin(), last_.end(), [&](const auto& entry) { return entry.second == success; }));
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    last_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::string> last_;  // guarded by mutex_
  int ended_ = 0;                    // guarded by mutex_
};

// The handhelds of one station keying bill queries at a person's pace, and their waits.
class Keyers {
 public:
  Keyers(SimStation& station, const std::vector<uint8_t>& addresses) : station_(station) {
    for (uint8_t address : addresses) {
      Keyer keyer;
      keyer.address = address;
      keyer.pace.seed(kSeed * 1000 + address);
      keyers_.push_back(std::move(keyer));
    }
  }
  // Keys until `keying` is cleared, then awaits the answers still owed.
  void Run(const std::atomic<bool>& keying) {
    const Clock::time_point start = Clock::now();
    for (Keyer& keyer : keyers_) keyer.next = start + Think(keyer);
    for (;;) {
      const Clock::time_point now = Clock::now();
      const bool more = keying.load();
      bool owed = false;
      for (Keyer& keyer : keyers_) {
        if (!keyer.waiting && more && now >= keyer.next) Key(keyer, now);
        if (keyer.waiting) Check(keyer, now);
        owed = owed || keyer.waiting;
      }
      if (!more && !owed) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const std::vector<double>& waits() const { return waits_; }
  int unanswered() const { return unanswered_; }

 private:
  struct Keyer {
    uint8_t address = 0;
    std::mt19937_64 pace;
    Clock::time_point next;
    bool waiting = false;
    uint64_t tag = 0;
    size_t seen = 0;
    int64_t last_packet_ms = 0;
    int64_t first_screen_ms = 0;
    Clock::time_point deadline;
  };

  static std::chrono::milliseconds Think(Keyer& keyer) {
    return std::chrono::milliseconds(
        kThinkMinMs + static_cast<int64_t>(keyer.pace() % (kThinkMaxMs - kThinkMinMs + 1)));
  }
  void Key(Keyer& keyer, Clock::time_point now) {
    // A table of its own for each request, so that none is taken for a repeat of the last.
    char table[16];
    std::snprintf(table, sizeof table, "%03u%04u", keyer.address,
                  static_cast<unsigned>(keyer.tag % 10000));
    station_.With(keyer.address, [&](SimHandheld& handheld) {
      keyer.seen = handheld.received().size();
      handheld.TakeTraces();
      handheld.Queue(handheldsim::Request{kBillQuery, {table}, false, ++keyer.tag});
    });
    keyer.waiting = true;
    keyer.last_packet_ms = keyer.first_screen_ms = 0;
    keyer.deadline = now + kScreenWait;
  }
  void Check(Keyer& keyer, Clock::time_point now) {
    station_.With(keyer.address, [&](SimHandheld& handheld) {
      for (const RequestTrace& trace : handheld.TakeTraces())
        if (trace.tag == keyer.tag && trace.last_packet_ms != 0)
          keyer.last_packet_ms = trace.last_packet_ms;
      const std::vector<Received>& received = handheld.received();
      for (size_t i = keyer.seen; i < received.size(); ++i)
        if (keyer.first_screen_ms == 0 && received[i].kind == Received::kScreen &&
            received[i].code == kBillQuery)
          keyer.first_screen_ms = received[i].ms;
      keyer.seen = received.size();
    });
    if (keyer.last_packet_ms != 0 && keyer.first_screen_ms != 0) {
      waits_.push_back(static_cast<double>(keyer.first_screen_ms - keyer.last_packet_ms));
    } else if (now > keyer.deadline) {
      station_.With(keyer.address, [](SimHandheld& handheld) { handheld.Cancel(); });
      ++unanswered_;
    } else {
      return;
    }
    keyer.waiting = false;
    keyer.next = now + Think(keyer);
  }

  SimStation& station_;
  std::vector<Keyer> keyers_;
  std::vector<double> waits_;
  int unanswered_ = 0;
};

struct Download {
  double ms = 0;
  bool complete = false;
};

struct PhaseResult {
  double seconds = 0;
  std::vector<Download> downloads;
  std::vector<double> waits;  // sorted
  int unanswered = 0;
  std::string unanswered_on;        // "COMn k" for each station with unanswered requests
  int64_t longest_poll_gap_ms = 0;  // between two polls on one of COM2-COM8
  std::string longest_poll_gap_on;
  int log_entries = 0;
  std::string first_log_entry;
  double floor_ms = 0;
};

// One phase on a fresh driver core: `download` repeats the download while the phase is
// shorter than `seconds` (once when `keying` is off); `keying` has COM2-COM8 key requests
// for `seconds`, or for as long as the downloads last.
bool RunPhase(const std::string& tag, int seconds, int per_station, bool quiet_com1, bool download,
              bool keying, PhaseResult& result) {
  const std::string folder = std::filesystem::temp_directory_path().string() +
                             "/download-alongside-" + std::to_string(::getpid()) + "-" + tag;
  std::filesystem::remove_all(folder);
  const std::string txt = exchange::ExchangeFolder(folder);
  std::filesystem::create_directories(txt);
  downloadbench::CopyDemoFiles(KELMAR_SOURCE_DIR, txt);

  // COM1 holds handhelds 1-16; COMn (n >= 2) the next `per_station` numbers each.
  std::vector<std::unique_ptr<SimStation>> stations;
  std::vector<std::vector<uint8_t>> addresses(kStations);
  std::map<std::string, std::string> devices;
  std::vector<driver::TMComDcj> ports(kStations);
  for (int s = 0; s < kStations; ++s) {
    std::string error;
    auto station = SimStation::Create("COM" + std::to_string(s + 1), &error);
    if (!station) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    const int count = s == 0 ? kDownloadHandhelds : per_station;
    const int first = s == 0 ? 1 : kDownloadHandhelds + (s - 1) * per_station + 1;
    ports[s].PortName = station->port_name();
    for (int h = first; h < first + count; ++h) {
      station->AddHandheld(static_cast<uint8_t>(h));
      addresses[s].push_back(static_cast<uint8_t>(h));
      if (s == 0 && quiet_com1) continue;
      char number[16];
      std::snprintf(number, sizeof number, "%03d", h);
      ports[s].Handhelds.emplace_back();
      ports[s].Handhelds.back().Number = number;
    }
    station->set_radio_timing(true);
    station->set_keep_frames(false);
    station->Start();
    devices[station->port_name()] = station->device();
    stations.push_back(std::move(station));
  }

  std::mutex log_mutex;
  driver::RadioHooks hooks;
  hooks.log_error = [&](const std::string& text) {
    std::lock_guard lock(log_mutex);
    if (result.log_entries++ == 0) result.first_log_entry = exchange::ToUtf8(text);
  };
  driver::PortLayer layer(
      [&devices](const std::string& name) {
        auto it = devices.find(name);
        return it == devices.end() ? std::string() : it->second;
      },
      hooks);
  layer.set_wait_time(60);  // the driver's setting as shipped

  std::string error;
  std::atomic<int64_t> gateway_number{800000 + ::getpid() % 100000};
  StandInGateway gateway(folder, gateway_number, &error);
  if (!gateway.bound()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  driver::TReadThread thread(std::move(ports), layer, hooks);
  driver::DownloadState state;
  EndObserver observer;
  thread.SetModeWork(nullptr, [&](const driver::TMComDcj& station, exchange::ThreadQueue& queue) {
    // The go-ahead comes on the queue of the station that downloads.
    driver::DownloadModeContext context{txt,
                                        [&](const std::function<bool()>& stopped) {
                                          return driver::TOperateFile(folder, gateway_number, queue)
                                              .Ping(driver::TOperateFile::kPingWait, stopped);
                                        },
                                        hooks.log_error};
    driver::RunDownloadMode(station, layer, state, observer, context);
  });
  gateway.Start(thread);
  thread.Resume([&](exchange::ThreadQueue& queue) -> std::unique_ptr<driver::RequestTranslator> {
    return std::make_unique<driver::StationTranslation>(folder, gateway_number, queue);
  });

  std::atomic<bool> keying_on{keying};
  std::vector<std::unique_ptr<Keyers>> keyers;
  std::vector<std::thread> keyer_threads;
  if (keying) {
    for (int s = 1; s < kStations; ++s) {
      keyers.push_back(std::make_unique<Keyers>(*stations[s], addresses[s]));
      keyer_threads.emplace_back([&, k = keyers.back().get()] { k->Run(keying_on); });
    }
  }

  const Clock::time_point start = Clock::now();
  const auto phase = std::chrono::seconds(seconds);
  if (download) {
    std::vector<int> handhelds;
    for (int h = 1; h <= kDownloadHandhelds; ++h) handhelds.push_back(h);
    const driver::DownloadChoice choice{handhelds, driver::GatewayContents(), "COM1", txt};
    do {
      // The station goes back to polling on its own once a download ended.
      while (thread.ModeOf("COM1") != driver::TReadThread::kPolling)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      observer.Clear();
      const Clock::time_point begin = Clock::now();
      const std::string refused = driver::StartDownload(state, choice, &thread);
      if (!refused.empty()) {
        std::fprintf(stderr, "download refused: %s\n", exchange::ToUtf8(refused).c_str());
        break;
      }
      observer.AwaitEnd(static_cast<int>(result.downloads.size()) + 1);
      Download done;
      done.ms = Ms(Clock::now() - begin);
      done.complete = observer.Succeeded() == kDownloadHandhelds &&
                      downloadbench::HoldEveryFile(*stations[0], txt, 1, kDownloadHandhelds);
      result.downloads.push_back(done);
    } while (keying && Clock::now() - start < phase);
  } else {
    std::this_thread::sleep_until(start + phase);
  }
  keying_on = false;
  for (std::thread& keyer_thread : keyer_threads) keyer_thread.join();
  result.seconds = Ms(Clock::now() - start) / 1000;

  thread.Stop();
  gateway.Stop();
  thread.ClosePorts();
  for (auto& station : stations) station->Stop();
  for (size_t k = 0; k < keyers.size(); ++k) {
    result.waits.insert(result.waits.end(), keyers[k]->waits().begin(), keyers[k]->waits().end());
    result.unanswered += keyers[k]->unanswered();
    if (keyers[k]->unanswered() > 0)
      result.unanswered_on +=
          " " + stations[k + 1]->port_name() + " " + std::to_string(keyers[k]->unanswered());
  }
  for (int s = 1; s < kStations; ++s) {
    const int64_t gap = stations[s]->MaxPollGap().first;
    if (gap > result.longest_poll_gap_ms) {
      result.longest_poll_gap_ms = gap;
      result.longest_poll_gap_on = stations[s]->port_name();
    }
  }
  std::sort(result.waits.begin(), result.waits.end());
  result.floor_ms = downloadbench::FloorMs(txt, kDownloadHandhelds);
  std::filesystem::remove_all(folder);
  return true;
}

double Percentile(const std::vector<double>& sorted, int percent) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<size_t>(percent) / 100)];
}

// One line for the downloads of a phase: their time against the floor, the worst of them.
void PrintDownloads(const char* label, const PhaseResult& result) {
  double worst = 0, sum = 0;
  bool complete = true;
  for (const Download& d : result.downloads) {
    worst = std::max(worst, d.ms);
    sum += d.ms;
    complete = complete && d.complete;
  }
  const double mean =
      result.downloads.empty() ? 0 : sum / static_cast<double>(result.downloads.size());
  std::printf(
      "download on COM1 to %d handhelds, %s: %zu x, mean %8.0f ms, worst %8.0f ms, floor %8.0f ms, "
      "worst %.3f x floor (goal <= 1.05) %s\n",
      kDownloadHandhelds, label, result.downloads.size(), mean, worst, result.floor_ms,
      worst / result.floor_ms, complete ? "" : "(INCOMPLETE: a handheld lacks a file)");
}

void PrintWaits(const char* label, const PhaseResult& result, int per_station) {
  std::printf(
      "COM2-COM8 waits, %s, 7 x %d handhelds, %.0f s: %zu requests, %d unanswered%s, p50 %.0f ms, "
      "p95 %.0f ms, max %.0f ms; longest poll gap %lld ms (%s)\n",
      label, per_station, result.seconds, result.waits.size(), result.unanswered,
      result.unanswered_on.empty() ? "" : (" (" + result.unanswered_on.substr(1) + ")").c_str(),
      Percentile(result.waits, 50), Percentile(result.waits, 95),
      result.waits.empty() ? 0.0 : result.waits.back(),
      static_cast<long long>(result.longest_poll_gap_ms), result.longest_poll_gap_on.c_str());
}

void PrintLog(const char* label, const PhaseResult& result) {
  if (result.log_entries > 0)
    std::printf("  %s: %d error-log entries, the first: %s\n", label, result.log_entries,
                result.first_log_entry.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool quiet_com1 = std::find(args.begin(), args.end(), "--quiet-com1") != args.end();
  args.erase(std::remove(args.begin(), args.end(), "--quiet-com1"), args.end());
  const int seconds = args.size() > 0 ? std::atoi(args[0].c_str()) : 120;
  const int per_station = args.size() > 1 ? std::atoi(args[1].c_str()) : 16;
  // Handheld numbers reach 16 + 7 x per_station and must stay below 256.
  if (args.size() > 2 || seconds < 1 || per_station < 1 || per_station > 34) {
    std::fprintf(stderr,
                 "usage: download_alongside [seconds] [handhelds-per-station] [--quiet-com1]   "
                 "(default 120 16, at most 34 per station)\n");
    return 2;
  }
  const char* com1 = quiet_com1 ? "COM1 not polled" : "COM1 polled";
  std::printf("%s; COM2-COM8 keyed by 7 x %d handhelds, gateway %d ms a request\n", com1,
              per_station, static_cast<int>(kGatewayTime.count()));
  PhaseResult alone, a, b;
  if (!RunPhase("alone", seconds, per_station, quiet_com1, true, false, alone)) return 1;
  PrintDownloads("COM2-COM8 idle   ", alone);
  std::fflush(stdout);
  if (!RunPhase("a", seconds, per_station, quiet_com1, false, true, a)) return 1;
  PrintWaits("A, no download      ", a, per_station);
  std::fflush(stdout);
  if (!RunPhase("b", seconds, per_station, quiet_com1, true, true, b)) return 1;
  PrintWaits("B, download on COM1 ", b, per_station);
  PrintDownloads("COM2-COM8 serving", b);
  const double ratio = Percentile(b.waits, 95) / std::max(Percentile(a.waits, 95), 1.0);
  std::printf("COM2-COM8 p95 wait with the download / without: %.3f x (goal <= 1.1)\n", ratio);
  PrintLog("alone", alone);
  PrintLog("A", a);
  PrintLog("B", b);
  bool complete = true;
  for (const PhaseResult* r : {&alone, &b})
    for (const Download& d : r->downloads) complete = complete && d.complete;
  return complete && a.unanswered == 0 && b.unanswered == 0 ? 0 : 1;
}
