// TReadThread, the driver's polling: one StationThread per base station, each owning its
// port and its handhelds' records, so that a reply wait, a radio test or a data download
// holds up its own station alone. TReadThread starts and stops the station threads, routes
// the gateway's replies to the thread of their slot (slot n = COMn), hands queued and
// network messages and logins to every station, applies changed device files (a station
// added starts its thread, a removed one's thread closes its port and ends), and keeps the
// handhelds' states for the monitor.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/radio/device_changes.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/records.h"
#include "driver/radio/station_thread.h"
#include "driver/radio/translator.h"
#include "exchange/link.h"
#include "exchange/thread_queue.h"

namespace driver {

// One handheld as the monitor shows it, taken on its station's thread.
struct HandheldState {
  std::string number;
  std::string operator_name;
  bool logged_in = false;
};
// One station with its handhelds, in the order of the device files.
struct StationView {
  std::string port;
  std::vector<HandheldState> handhelds;
};

class TReadThread {
 public:
  // What a station does: poll, or pause polling for the radio test or a data download on
  // the one station chosen for it.
  enum Mode : int { kPolling = 0, kTesting = 1, kDownloading = 2 };
  // The work of a paused mode, run on the chosen station's thread with its record and its
  // queue (where the gateway's go-ahead for a download arrives).
  using ModeWork = std::function<void(const TMComDcj& station, exchange::ThreadQueue& queue)>;
  // Makes a station's translation, which waits for replies on the station's queue.
  using TranslatorFactory =
      std::function<std::unique_ptr<RequestTranslator>(exchange::ThreadQueue& queue)>;

  // Takes the station records and opens every station port (main thread). The threads
  // start with Resume. `layer` and `hooks` must outlive this object.
  TReadThread(std::vector<TMComDcj> ports, PortLayer& layer, RadioHooks& hooks);
  ~TReadThread();
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  // Starts a thread per station, each with a translation of `make_translator`.
  void Resume(TranslatorFactory make_translator);
  // Ends every station thread and waits for them; running reply waits end at once. Nothing
  // starts afterwards; the object stays usable (changes and messages are ignored).
  void Stop();
  // After Stop: closes every station's port.
  void ClosePorts();

  // Before Resume. Mode 1 runs `test_pass` again and again on the chosen station while the
  // mode stays 1; mode 2 runs `download` once (the go-ahead, the search, the contents and
  // the end), after which the station goes back to polling on its own.
  void SetModeWork(ModeWork test_pass, ModeWork download) {
    test_pass_ = std::move(test_pass);
    download_ = std::move(download);
  }
  // Any thread. The window sets 1 or 2 with the chosen station's port to start a test or a
  // download, and 0 to stop a test; the other stations keep polling.
  void SetMode(Mode mode, const std::string& port);
  void SetMode(Mode mode);  // the station chosen last
  Mode mode() const { return static_cast<Mode>(mode_.load()); }
  // Any thread: the mode of the station on `port` (polling unless it is the chosen one).
  Mode ModeOf(const std::string& port) const;
  // Station threads: their mode work is over; polling goes on (when it is still theirs).
  void EndMode(const std::string& port, Mode mode);
  // Any thread: the monitor's pause of one station, or of every station; a paused station
  // does nothing between two steps and keeps its mode.
  void SetPaused(const std::string& port, bool paused);
  void SetPaused(bool paused);
  // True when any station is paused.
  bool paused() const;

  // Any thread (the main window's link): a reply of slot n (thread message 1280, lParam n)
  // goes to the thread of COMn; the go-ahead (1281) to the station that downloads. Anything
  // else, or a slot without a station, is dropped.
  void Post(const exchange::LinkMessage& message);

  // Any thread: a message line "sss ttt text" for handheld ttt, handed to every station.
  void QueueMessage(const std::string& line);
  // Any thread: a text of the network message server. When its first three characters are
  // a handheld number, that handheld's PendingCount goes up by one on the first record of
  // that number on each station (no frame is queued); any other text changes nothing.
  // Counts not yet taken add up per handheld, so a flood costs no memory.
  void CountNetworkMessage(const std::string& text);
  // Any thread: records a login or logout on every record of the number, on every station.
  void SetLogin(const std::string& number, const std::string& operator_code,
                const std::string& operator_name);
  // Station threads: a login made on `from`, for the other stations.
  void ShareLogin(const StationThread& from, const std::string& number,
                  const std::string& operator_code, const std::string& operator_name, double when);
  // Any thread: the stations changed in the device files. Each station concerned applies
  // its change between two polling steps (a test or a download under way on it, or its
  // pause, keeps it until it polls again): a removed station's thread closes its port and
  // ends, an added station gets a thread that opens its port (once the ports of the
  // stations removed with it are closed) and polls, a station's handhelds are replaced (a
  // handheld that stays keeps its record). Each change is logged; then the window is told
  // (stations_changed and refresh of RadioHooks).
  void ChangeDevices(DeviceChanges changes);

  // Any thread: the stations and their handhelds' states as their threads last published.
  std::vector<StationView> Views() const;
  // Station threads: the states of one station's handhelds.
  void Publish(const StationThread& station, std::vector<HandheldState> handhelds);

  // The records of the stations, in order; only while the threads are not running (before
  // Resume, after Stop).
  std::vector<TMComDcj> ports() const;

 private:
  StationThread* Find(const std::string& id, const std::string& port) const;
  void StartThread(StationThread& station);
  // Joins and drops the threads of removed stations that have ended.
  void ReapRetired();

  PortLayer& layer_;
  RadioHooks& hooks_;
  ModeWork test_pass_;
  ModeWork download_;
  std::atomic<int> mode_{kPolling};

  mutable std::mutex mutex_;
  std::string mode_port_;  // guarded by mutex_: the station chosen for a test or a download
  TranslatorFactory make_translator_;                     // guarded by mutex_
  bool running_ = false;                                  // guarded by mutex_
  bool stopped_ = false;                                  // guarded by mutex_
  std::vector<std::unique_ptr<StationThread>> stations_;  // guarded by mutex_: in file order
  std::vector<std::unique_ptr<StationThread>> retired_;   // guarded by mutex_: ending
  std::map<const StationThread*, std::vector<HandheldState>> views_;  // guarded by mutex_

  friend class StationThread;
  const ModeWork& test_pass() const { return test_pass_; }
  const ModeWork& download() const { return download_; }
};

}  // namespace driver
