// The driver's serial port layer: opening every station port, writing frames and reading
// bytes on a station's thread without ever waiting, the frame monitor, and the blocking
// operations on one selected port that the test mode and the download run while that
// station's polling is paused. Each station's thread works on its own record; the list of
// open ports is shared and locked.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/radio/frame.h"
#include "driver/radio/radio_hooks.h"
#include "driver/radio/records.h"
#include "driver/radio/serial_port.h"

namespace driver {

// The device of a port name "COMn": the default /dev/ttyS<n-1>. Empty for any other name:
// the driver cannot map it (a device is mapped in Orvex.dat, by Orvex --set-port).
std::string DefaultDevicePath(const std::string& port_name);

// The slot number of a port: its name's characters 4 and 5 ("COM1" gives 1); 0 when they
// are not a number.
int SlotOf(const std::string& port_name);

class PortLayer {
 public:
  static constexpr double kDefaultWaitMs = 60;
  static constexpr int kQueueLimit = 4096;           // more waiting input than this is noise
  static constexpr double kReopenIntervalMs = 2000;  // between attempts to open a lost device

  // `device_of` maps a port name (COM1...) to its device path. `hooks` must outlive this.
  PortLayer(std::function<std::string(const std::string&)> device_of, RadioHooks& hooks);
  ~PortLayer();

  // Why the last OpenPort failed: the kind, the device the name maps to (empty when it maps
  // to none) and the system's reason.
  struct OpenFailure {
    enum class Kind { kNone, kUnmapped, kMissing, kPermission, kHeld, kOpen, kSetup };
    Kind kind = Kind::kNone;
    std::string device;
    std::string reason;
  };

  // Opens the port of `record` and stores the handle in it (none on failure, after the
  // operator message, which names the port, its device and the reason, and the log
  // entry). A name that maps to no device is not opened. Main thread before the station
  // threads run, then the thread of a station added to the device files.
  void OpenPort(TMComDcj& record);
  const OpenFailure& last_failure() const { return last_failure_; }
  // Closes every port opened here; the records' handles become none.
  void ClosePorts(std::vector<TMComDcj>& records);
  // Closes the port of `record` (a station no longer listed); its handle becomes none and
  // it is no longer opened again when lost. The station's thread.
  void ClosePort(TMComDcj& record);

  // The station's thread. Closes the port of `record` when its device hung up or went away (an
  // unplugged adapter, a closed pseudo-terminal) and logs that once; the record keeps its
  // handhelds and is marked Lost. True when the port was closed now.
  bool DropIfLost(TMComDcj& record);
  // The station's thread. Tries to open a lost port again when its next attempt is due (every
  // kReopenIntervalMs); logs once when the device is back. True when the port is open again.
  bool ReopenIfDue(TMComDcj& record);

  // The station's thread. Writes a frame on a station port: purges when input waits, empties
  // RxBuffer, keeps the frame in LastFrame and sets Stamp to the end of its transmission.
  void SendFrame(TMComDcj& record, const Bytes& frame);
  // One received byte, never waits; above 4096 waiting bytes the input is purged.
  std::optional<uint8_t> ReadByte(TMComDcj& record);

  // Selected-port operations for the test mode and the download, on the thread of the one
  // station that runs them. They wait for answers with selected_wait_time().
  void SelectPort(const std::vector<TMComDcj>& records, const std::string& name);
  void SelectPort(const TMComDcj& record) { selected_ = record.Handle; }
  void SendSelected(const Bytes& frame);
  std::optional<uint8_t> ReadByteSelected();
  void PurgeSelected();
  // Collects one answer frame on the selected port until 0xFF, 201 bytes, or silence for
  // longer than the answer time-out. Blocks; returns what came (maybe empty or incomplete).
  Bytes ReceiveFrame();
  // Sends `frame` and waits for a valid answer that is not a resend request, resending up
  // to `tries` times in all. The expected address is the frame's second byte.
  bool SendAndConfirm(const Bytes& frame, int tries);

  // One monitor line: the bytes in hex, a space, the tag. Only while the monitor is shown.
  void LogFrame(const Bytes& bytes, const std::string& tag);

  // The answer allowance of polling (every station) and, unless a download set its own,
  // of the selected-port operations.
  double wait_time() const { return wait_time_; }
  void set_wait_time(double ms) { wait_time_ = ms; }
  // A download's own allowance on the selected port, leaving the other stations' polling as
  // it is; 0 goes back to wait_time().
  void set_selected_wait_time(double ms) { selected_wait_time_ = ms; }
  double selected_wait_time() const {
    const double own = selected_wait_time_.load();
    return own > 0 ? own : wait_time_.load();
  }
  SerialPort* selected() const { return selected_; }

 private:
  std::string DeviceOf(const std::string& port_name) const;
  // Opens the device of `record`; null with the message text, the device and its reason,
  // and the failure.
  std::unique_ptr<SerialPort> OpenDevice(const TMComDcj& record, std::string* text,
                                         std::string* detail, OpenFailure* failure) const;

  std::function<std::string(const std::string&)> device_of_;
  RadioHooks& hooks_;
  // Takes the port out of the open ports (after its record let go of it).
  void Forget(SerialPort* port);

  std::mutex mutex_;
  std::vector<std::unique_ptr<SerialPort>> ports_;  // guarded by mutex_
  std::atomic<SerialPort*> selected_{nullptr};
  OpenFailure last_failure_;                       // guarded by mutex_
  std::atomic<double> wait_time_{kDefaultWaitMs};  // answer allowance after a frame's transmission
  std::atomic<double> selected_wait_time_{0};      // a download's own, 0 when none
  double expected_end_ = 0;    // end of the last frame sent on the selected port
  double answer_timeout_ = 0;  // its transmission time plus the wait time
};

}  // namespace driver
