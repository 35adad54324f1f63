// TReadThread, the polling thread that serves every base station: it polls the handhelds
// one after the other, reassembles and acknowledges request packets, hands complete
// requests to the translation, sends reply screens page by page on acknowledgement,
// answers a power-on at once and delivers queued messages. It owns the ports and the
// station records; other threads reach them only through the members marked below.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/radio/device_changes.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/records.h"
#include "driver/radio/translator.h"
#include "exchange/thread_queue.h"

namespace driver {

class TReadThread : public PollingActions {
 public:
  // What the thread does: poll the stations, or pause polling for the radio test or a
  // data download on one selected port.
  enum Mode : int { kPolling = 0, kTesting = 1, kDownloading = 2 };
  // The work of a paused mode; it gets the station records (the port layer selects the
  // chosen port among them) and runs on the polling thread.
  using ModeWork = std::function<void(const std::vector<TMComDcj>& ports)>;

  static constexpr double kDuplicateWindowMs = 30000;
  static constexpr double kOrderDuplicateWindowMs = 600000;
  static constexpr size_t kScreensPerPage = 4;

  // Takes the station records and opens every station port (main thread). The thread
  // itself starts with Resume. `layer` and `hooks` must outlive this object.
  TReadThread(std::vector<TMComDcj> ports, PortLayer& layer, RadioHooks& hooks);
  ~TReadThread() override;
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  // Starts polling; complete requests go to `translator`, which waits on queue() and must
  // outlive the thread.
  void Resume(RequestTranslator& translator);
  // Ends polling and waits for the thread; a running reply wait ends at once.
  void Stop();

  // Before Resume. Mode 1 runs `test_pass` again and again while the mode stays 1; mode 2
  // runs `download` once (the go-ahead, the search, the contents and the end), after which
  // the thread goes back to polling on its own.
  void SetModeWork(ModeWork test_pass, ModeWork download) {
    test_pass_ = std::move(test_pass);
    download_ = std::move(download);
  }
  // Any thread. The window sets 1 or 2 to start a test or a download and 0 to stop a test.
  void SetMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return static_cast<Mode>(mode_.load()); }
  // Any thread: while paused the thread does nothing between two steps (the monitor's
  // pause button); the mode is kept and goes on when the pause ends.
  void SetPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_.load(); }

  // The thread's message queue; the main window forwards the gateway's replies here.
  exchange::ThreadQueue& queue() { return queue_; }

  // Any thread: a message line "sss ttt text" for handheld ttt, handed to the thread.
  void QueueMessage(const std::string& line);
  // Any thread: a text of the network message server. When its first three characters are
  // a handheld number, that handheld's PendingCount goes up by one on the first record of
  // that number on each port (no frame is queued); any other text changes nothing. Counts
  // not yet taken by the thread add up per handheld, so a flood costs no memory.
  void CountNetworkMessage(const std::string& text);
  // The most messages a handheld is counted as waiting for.
  static constexpr int kMostPending = 9999;
  // Any thread: the stations changed in the device files. The thread applies the changes
  // station by station between two polling steps (a test or a download under way, or a
  // paused monitor, keeps them until polling goes on): a removed station's port is closed,
  // an added one's opened and polled, a station's handhelds replaced (a handheld that stays
  // keeps its record). Each change is logged; then the window is told (stations_changed
  // and refresh of RadioHooks).
  void ChangeDevices(DeviceChanges changes);

  // Polling thread (PollingActions).
  void SendAwaitingAck(TMComDcj& port, const Bytes& frame) override;
  void SendNextScreen(TMComDcj& port, TDcjXx& handheld) override;
  void SetLogin(const std::string& number, const std::string& operator_code,
                const std::string& operator_name) override;

  // The records; read them only while the thread is not running (tests, shutdown).
  const std::vector<TMComDcj>& ports() const { return ports_; }

 private:
  void Run();
  void Step();
  void ResetPorts();
  void ApplyQueuedMessages();
  void IdleWait();

  // The polling state machine (poll_step.cpp).
  TMComDcj* PollStep();
  bool ProcessFrame(TMComDcj& port);
  bool ProcessRequestFrame(TMComDcj& port);
  void ProcessAckFrame(TMComDcj& port);
  void NoAnswer(TMComDcj& port);
  void NextHandheld(TMComDcj& port);
  void NextPort();
  // Opens lost ports again whose device is back, and starts polling on them afresh.
  void ReopenLostPorts();

  // Changes of the device files (device_reload.cpp).
  void ApplyDeviceChanges();
  void RemoveStation(const StationChange& change, std::vector<TDcjXx>& departed);
  void ChangeHandhelds(TMComDcj& port, const std::vector<std::string>& numbers);
  void AddStation(const StationChange& change, std::vector<TDcjXx>& departed);
  // Polling starts afresh on `port` with its first handheld.
  void RestartPort(TMComDcj& port);
  // Whatever exchange was under way on `port` is over; the handheld in turn is polled
  // (poll_step.cpp).
  void ResumePolling(TMComDcj& port);

  // Requests and replies (handle_request.cpp).
  void HandleRequest(TMComDcj& port);
  bool IsDuplicate(TMComDcj& port, TDcjXx& handheld, uint8_t code);
  void DeliverMessage(TMComDcj& port, TDcjXx& handheld);
  Bytes ScreenFrame(const TDcjXx& handheld) const;

  PortLayer& layer_;
  RequestTranslator* translator_ = nullptr;
  RadioHooks& hooks_;
  exchange::ThreadQueue queue_;
  std::thread thread_;

  // Owned by the polling thread once it runs.
  std::vector<TMComDcj> ports_;
  size_t port_index_ = 0;
  bool data_this_pass_ = false;  // a byte came since the index last wrapped to 0

  std::atomic<bool> stop_{false};
  std::atomic<int> mode_{kPolling};  // testing and downloading pause the polling
  std::atomic<bool> paused_{false};
  ModeWork test_pass_;
  ModeWork download_;

  std::mutex inbox_mutex_;
  std::vector<std::string> inbox_;         // guarded by inbox_mutex_: message lines not yet queued
  std::map<uint8_t, int> network_counts_;  // guarded by inbox_mutex_: per handheld address
  std::vector<DeviceChanges> device_changes_;  // guarded by inbox_mutex_: not applied yet
};

}  // namespace driver
