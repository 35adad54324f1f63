// StationThread, the polling thread of one base station: it owns the station's port and its
// handhelds' records, polls the handhelds one after the other, reassembles and acknowledges
// request packets, hands complete requests to its own translation (whose reply wait holds
// up this station alone), sends reply screens page by page on acknowledgement, answers a
// power-on at once and delivers queued messages. Other threads reach it only through the
// members marked "any thread"; TReadThread (read_thread.h) runs one per station.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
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

class TReadThread;

// A removed station's thread hands over what it leaves behind: its handhelds (so that one
// moved to another station keeps its login) once its port is closed.
struct StationRetirement {
  StationChange removal;
  std::promise<void> closed;
  std::shared_future<void> port_closed{closed.get_future().share()};
  std::vector<TDcjXx> departed;  // written before `closed` is set, read after
};

class StationThread : public PollingActions {
 public:
  static constexpr double kDuplicateWindowMs = 30000;
  static constexpr double kOrderDuplicateWindowMs = 600000;
  static constexpr size_t kScreensPerPage = 4;
  static constexpr int kMostPending = 9999;

  // The station's record; its port is opened by Open (an initial station, on the caller's
  // thread) or by the thread itself (a station added while the driver runs, once the ports
  // of the stations it replaces are closed: `predecessors`). `owner`, `layer` and `hooks`
  // must outlive this object.
  StationThread(TMComDcj station, TReadThread& owner, PortLayer& layer, RadioHooks& hooks,
                std::vector<std::shared_ptr<StationRetirement>> predecessors = {},
                std::string added_text = {});
  ~StationThread() override;
  StationThread(const StationThread&) = delete;
  StationThread& operator=(const StationThread&) = delete;

  // Before Start, not running: opens the station's port.
  void Open();
  // Starts the thread with its own translation, which waits on queue().
  void Start(std::unique_ptr<RequestTranslator> translator);
  // Any thread: asks the thread to end; a running reply wait ends at once.
  void RequestStop();
  // Waits for the thread (after RequestStop, or once it ended on its own after Retire).
  void Join();
  // Any thread: the thread has ended (a removed station, or a stop).
  bool ended() const { return ended_.load(); }

  // Any thread: the station's port name and channel as listed (they never change).
  const std::string& port_name() const { return port_name_; }
  const std::string& station_id() const { return station_id_; }
  // The station's own queue: replies of its slot and, while it downloads, the go-ahead.
  exchange::ThreadQueue& queue() { return queue_; }

  // Any thread: the pause of the monitor for this station (between two steps).
  void SetPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_.load(); }

  // Any thread: a message line "sss ttt text", for the handhelds of that number here.
  void QueueMessage(const std::string& line);
  // Any thread: `count` network messages more for the first handheld of `address` here.
  void CountNetworkMessages(uint8_t address, int count);
  // Any thread: a login or logout made on another station, for the records of the number
  // here (at the time `when`, monotonic ms).
  void QueueLogin(const std::string& number, const std::string& operator_code,
                  const std::string& operator_name, double when);
  // Any thread: the station's handhelds changed in the device files; applied between two
  // polling steps while the station polls.
  void ChangeHandhelds(StationChange change);
  // Any thread: the station was removed from the device files; between two polling steps
  // the thread closes its port, hands over its handhelds to `retirement` and ends.
  void Retire(std::shared_ptr<StationRetirement> retirement);

  // PollingActions, on the thread.
  void SendAwaitingAck(TMComDcj& port, const Bytes& frame) override;
  void SendNextScreen(TMComDcj& port, TDcjXx& handheld) override;
  void SetLogin(const std::string& number, const std::string& operator_code,
                const std::string& operator_name) override;

  // The record; only while the thread is not running (start-up, tests, after Join).
  const TMComDcj& record() const { return station_; }
  TMComDcj& record() { return station_; }

 private:
  void Run();
  bool Begin();
  void Step();
  void ResetPort();
  void QuietLine();
  void ApplyInbox();
  void IdleWait();
  // Hands the handhelds' states to the owner, for the monitor.
  void Publish();

  // The polling state machine (poll_step.cpp).
  TMComDcj* PollStep();
  bool ProcessFrame(TMComDcj& port);
  bool ProcessRequestFrame(TMComDcj& port);
  void ProcessAckFrame(TMComDcj& port);
  void NoAnswer(TMComDcj& port);
  void NextHandheld(TMComDcj& port);
  // The end of a turn: reopens a lost port whose device is back, and waits for input when
  // none came during the turn.
  void EndTurn();
  void ResumePolling(TMComDcj& port);

  // Changes of the device files (device_reload.cpp).
  bool ApplyDeviceChanges();
  void ChangeHandhelds(TMComDcj& port, const std::vector<std::string>& numbers);
  void CloseForRetirement(StationRetirement& retirement);
  void RestartPort(TMComDcj& port);

  // Requests and replies (handle_request.cpp).
  void HandleRequest(TMComDcj& port);
  bool IsDuplicate(TMComDcj& port, TDcjXx& handheld, uint8_t code);
  void DeliverMessage(TMComDcj& port, TDcjXx& handheld);
  Bytes ScreenFrame(const TDcjXx& handheld) const;
  void ApplyLogin(const std::string& number, const std::string& operator_code,
                  const std::string& operator_name, double when);

  TReadThread& owner_;
  PortLayer& layer_;
  RadioHooks& hooks_;
  const std::string port_name_;
  const std::string station_id_;
  std::unique_ptr<RequestTranslator> translator_;
  exchange::ThreadQueue queue_;
  std::thread thread_;

  // Owned by the thread once it runs.
  TMComDcj station_;
  bool data_this_turn_ = false;  // a byte came since the last end of a turn
  std::vector<std::shared_ptr<StationRetirement>> predecessors_;
  std::string added_text_;  // the log entry of an added station, written once it is open

  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> paused_{false};

  struct Login {
    std::string number, operator_code, operator_name;
    double when = 0;
  };
  std::mutex inbox_mutex_;
  std::vector<std::string> inbox_;         // guarded by inbox_mutex_: message lines not yet queued
  std::map<uint8_t, int> network_counts_;  // guarded by inbox_mutex_: per handheld address
  std::vector<Login> logins_;              // guarded by inbox_mutex_: made on other stations
  std::vector<StationChange> changes_;     // guarded by inbox_mutex_: handheld lists not applied
  std::shared_ptr<StationRetirement> retirement_;  // guarded by inbox_mutex_: removed
};

}  // namespace driver
