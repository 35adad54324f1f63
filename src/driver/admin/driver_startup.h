// The driver's start-up after the single-instance check and the handshake: settings,
// error log, the removal of old Del*.MB files, the station lists, the port layer, the
// station threads and their translations, wired to the main window's link.
#pragma once

#include <memory>
#include <string>

#include "driver/admin/driver_link.h"
#include "driver/admin/error_log.h"
#include "driver/admin/settings_file.h"
#include "driver/admin/test_statistics.h"
#include "driver/download/download_printer.h"
#include "driver/download/download_state.h"
#include "driver/radio/device_file_watch.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/radio_test.h"
#include "driver/radio/read_thread.h"
#include "driver/translate/operate_file.h"
#include "driver/translate/station_translation.h"

namespace driver {

class DriverRuntime {
 public:
  // `site_folder` ends with '/'; `executable` is the driver's full path, whose file name
  // names the settings file (.dat) and the error log (.txt). Main thread.
  DriverRuntime(const std::string& site_folder, const std::string& executable, DriverLink& link);
  ~DriverRuntime();
  DriverRuntime(const DriverRuntime&) = delete;
  DriverRuntime& operator=(const DriverRuntime&) = delete;

  // Starts polling; from now on the link forwards the gateway's codes to the station
  // threads, each reply to the thread of its slot.
  void Start();
  // Stops the station threads (running reply waits end at once) and closes the ports. The
  // main thread may go on reading the device files and taking messages meanwhile: the
  // stopped threads take nothing and start nothing.
  void Stop();
  // Main thread, about once a second: reads the device files again and hands what changed
  // to the station threads, each of which applies its own station's change.
  void CheckDeviceFiles();

  ErrorLog& error_log() { return error_log_; }
  const TDcj_Szxx& settings() const { return settings_; }
  const SettingsFile& settings_file() const { return settings_file_; }
  // The station threads; stopped, but still there, after Stop.
  TReadThread* thread() { return thread_.get(); }
  // The radio test the chosen station's thread runs in mode 1, and its statistics while no window
  // shows them.
  RadioTest& radio_test() { return *radio_test_; }
  SharedStatistics& test_statistics() { return test_statistics_; }
  // The download state the window starts and stops a download with (StartDownload with
  // thread()); without a window the download's reports are printed.
  DownloadState& download() { return download_; }
  // The hooks the radio code reports through and the port layer; a window fills the
  // monitor, status and refresh hooks before Start.
  RadioHooks& hooks() { return hooks_; }
  PortLayer& layer() { return *layer_; }
  // Before Start: where the test results and the download's reports go instead of the
  // headless statistics and printer (null: back to those). Must outlive the thread.
  void SetTestSink(TestResultSink* sink) { test_sink_ = sink ? sink : &test_statistics_; }
  void SetDownloadObserver(DownloadObserver* observer) {
    download_observer_ = observer ? observer : &download_printer_;
  }

 private:
  DriverLink& link_;
  std::string site_folder_;
  SettingsFile settings_file_;
  TDcj_Szxx settings_;
  ErrorLog error_log_;
  RadioHooks hooks_;
  std::unique_ptr<DeviceFileWatch> device_files_;
  std::unique_ptr<PortLayer> layer_;
  SharedStatistics test_statistics_;
  std::unique_ptr<RadioTest> radio_test_;
  std::unique_ptr<TReadThread> thread_;
  DownloadState download_;
  DownloadPrinter download_printer_{stdout};
  TestResultSink* test_sink_ = &test_statistics_;
  DownloadObserver* download_observer_ = &download_printer_;
  // Hands each test result to test_sink_, so that a window can take the results over.
  struct SinkRelay : TestResultSink {
    explicit SinkRelay(DriverRuntime& owner) : owner(owner) {}
    void Record(const std::string& number, AnswerClass result) override {
      owner.test_sink_->Record(number, result);
    }
    DriverRuntime& owner;
  } sink_relay_{*this};
};

// Removes every file of `folder` whose name matches Del*.MB (letter case ignored).
void RemoveDelFiles(const std::string& folder);

// The running executable's full path.
std::string ExecutablePath();

}  // namespace driver
