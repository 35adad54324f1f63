// Orvex --download: the whole data download on one station port, in the foreground, with
// the progress of every handheld on the terminal. There is no gateway to give the
// go-ahead: the command itself is the operator's go-ahead.
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "driver/admin/one_shot_command.h"
#include "driver/admin/settings_file.h"
#include "driver/download/download_engine.h"
#include "driver/download/download_printer.h"
#include "driver/radio/port_layer.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/stop_signals.h"

namespace driver {
namespace {

// Returns the text after the last '/', or the whole path when there is none: "/opt/site/Orvex"
// gives "Orvex", which names the settings file Orvex.dat.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Joins, comma-separated, the names of the contents whose tag equals their index plus 500, for the
// unknown-content message.
std::string ContentList() {
  std::string names;
  for (const DownloadContent& content : DownloadContents())
    if (content.tag == content.index + 500)
      names += (names.empty() ? "" : ", ") + std::string(content.name);
  return names;
}

// SIGINT and SIGTERM stop the download the way the operator's stop button does.
class StopWatcher {
 public:
  // A negative descriptor leaves no watcher thread, so signals do not stop the download. The
  // thread polls with a 100 ms timeout so that it sees done_ within that time, and it consumes
  // each signal before stopping the state.
  explicit StopWatcher(DownloadState& state) : fd_(exchange::WatchStopSignals()) {
    if (fd_ < 0) return;
    thread_ = std::thread([this, &state] {
      while (!done_) {
        pollfd watched{fd_, POLLIN, 0};
        if (::poll(&watched, 1, 100) > 0) {
          exchange::ConsumeStopSignal();
          state.Stop();
          std::fprintf(stderr, "Orvex: stopping the download\n");
        }
      }
    });
  }
  // Setting done_ before joining lets the thread leave its loop within one 100 ms poll.
  ~StopWatcher() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  int fd_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

// Returns 2 for an unknown content name, 1 for a refused start, an unopened port or any handheld
// without success, and 0 only when every listed handheld succeeded.
int RunDownloadCommand(const OneShotCommand& command) {
  DownloadChoice choice;
  choice.handhelds = command.handhelds;
  choice.port = command.port;
  choice.exchange_folder = exchange::ExchangeFolder(command.site_folder);
  if (command.contents.empty()) {
    choice.contents = GatewayContents();
  } else {
    std::string unknown;
    auto flags = FlagsFromNames(command.contents, &unknown);
    if (!flags) {
      std::fprintf(stderr, "Orvex: unknown content '%s' (contents: %s)\n", unknown.c_str(),
                   ContentList().c_str());
      return 2;
    }
    choice.contents = *flags;
  }

  DownloadState state;
  // An empty text means the download was accepted; otherwise the text is the GBK refusal, printed
  // as UTF-8.
  std::string refused = StartDownload(state, choice, nullptr);
  if (!refused.empty()) {
    std::fprintf(stderr, "Orvex: %s\n", exchange::ToUtf8(refused).c_str());
    return 1;
  }

  // The port the way the driver opens it: its device from the settings file, locked.
  const SettingsFile settings_file(
      exchange::JoinPath(command.site_folder, BaseName(command.executable) + ".dat"));
  const TDcj_Szxx settings = ReadSettings(settings_file);
  RadioHooks hooks;
  PortLayer layer([&](const std::string& name) { return DevicePathOf(settings_file, name); },
                  hooks);
  std::vector<TMComDcj> ports(1);
  ports[0].PortName = command.port;
  layer.OpenPort(ports[0]);
  // OpenPort leaves Handle null when the port cannot be opened.
  if (ports[0].Handle == nullptr) {
    std::fprintf(stderr, "Orvex: %s\n",
                 PortFailureText(command.port, layer.last_failure(),
                                 "stop it before the download (stop the gateway)")
                     .c_str());
    return 1;
  }
  layer.SelectPort(ports, command.port);
  layer.set_wait_time(settings.wait_time_ms);

  DownloadPrinter printer(stdout);
  {
    // The watcher and engine live in this block, so the signal thread is joined and the engine is
    // destroyed before the port is closed.
    StopWatcher watcher(state);
    DownloadEngine engine(layer, state, printer, choice.exchange_folder);
    engine.RunDownload();
  }
  layer.ClosePorts(ports);

  // A handheld counts as succeeded only when its last status is exactly the GBK success text. A
  // handheld with no status prints an empty one.
  const std::map<int, std::string> last = printer.LastStatus();
  const std::string success = exchange::G("下载成功!");
  size_t succeeded = 0;
  std::printf("\nSummary:\n");
  for (int handheld : command.handhelds) {
    auto it = last.find(handheld);
    const std::string status = it == last.end() ? std::string() : it->second;
    if (status == success) ++succeeded;
    std::printf("  %03d %s\n", handheld, exchange::ToUtf8(status).c_str());
  }
  std::printf("%zu of %zu handhelds received the data\n", succeeded, command.handhelds.size());
  std::fflush(stdout);
  return succeeded == command.handhelds.size() ? 0 : 1;
}

}  // namespace driver
