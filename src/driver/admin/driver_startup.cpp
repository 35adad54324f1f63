#include "driver/admin/driver_startup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "driver/download/download_mode.h"
#include "exchange/columns.h"
#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ExecutablePath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("Orvex");
}

void RemoveDelFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = exchange::UpperAscii(entry->d_name);
    if (name.size() >= 6 && name.compare(0, 3, "DEL") == 0 &&
        name.compare(name.size() - 3, 3, ".MB") == 0)
      ::unlink(exchange::JoinPath(folder, entry->d_name).c_str());
  }
  ::closedir(dir);
}

DriverRuntime::DriverRuntime(const std::string& site_folder, const std::string& executable,
                             DriverLink& link)
    : link_(link),
      site_folder_(site_folder),
      settings_file_(exchange::JoinPath(site_folder, BaseName(executable) + ".dat")),
      settings_(ReadSettings(settings_file_)),
      error_log_(exchange::JoinPath(site_folder, BaseName(executable) + ".txt"), executable) {
  const std::string txt = exchange::ExchangeFolder(site_folder);
  // TXT/ carries the waiters' login lines: created or tightened to the owner alone. A TXT/
  // that cannot be used is reported; the requests then get the busy text.
  std::string folder_error;
  if (!exchange::PrepareExchangeFolder(site_folder, &folder_error))
    error_log_.LogError(exchange::G("交换文件夹不可用: ") + exchange::ToGbk(folder_error) +
                        " U_Main--2");
  RemoveDelFiles(site_folder);

  hooks_.log_error = [this](const std::string& text) { error_log_.LogError(text); };
  // Without a window an operator message goes to the error log and the terminal.
  hooks_.show_message = [this](const std::string& text, const std::string& caption) {
    error_log_.LogError(caption + ": " + text);
    std::fprintf(stderr, "Orvex: %s\n", exchange::ToUtf8(text).c_str());
  };
  error_log_.set_show_message(hooks_.show_message);

  device_files_ = std::make_unique<DeviceFileWatch>(
      txt, [this](const std::string& text) { hooks_.log_error(text); });
  std::vector<TMComDcj> ports = device_files_->Load();
  layer_ = std::make_unique<PortLayer>(
      [this](const std::string& name) { return DevicePathOf(settings_file_, name); }, hooks_);
  layer_->set_wait_time(settings_.wait_time_ms);
  thread_ = std::make_unique<TReadThread>(std::move(ports), *layer_, hooks_);
  radio_test_ = std::make_unique<RadioTest>(*layer_, sink_relay_);
  thread_->SetModeWork(
      [this](const TMComDcj& station, exchange::ThreadQueue&) {
        radio_test_->RunPass(station, [this] { return thread_->mode() == TReadThread::kTesting; });
      },
      [this, txt](const TMComDcj& station, exchange::ThreadQueue& queue) {
        // The gateway's go-ahead comes on the queue of the station that downloads.
        DownloadModeContext context{txt,
                                    [this, &queue](const std::function<bool()>& stopped) {
                                      return TOperateFile(site_folder_, link_.gateway(), queue)
                                          .Ping(TOperateFile::kPingWait, stopped);
                                    },
                                    hooks_.log_error};
        RunDownloadMode(station, *layer_, download_, *download_observer_, context);
      });

  DriverLink::Hooks link_hooks;
  link_hooks.queue_message = [this](const std::string& line) { thread_->QueueMessage(line); };
  // The window with its download page comes later; until then the request is noted.
  link_hooks.show_download_page = [this] {
    error_log_.LogError(exchange::G("网关要求显示下载页面(WM_LINK 12),本驱动无窗口 U_Main--4"));
  };
  link_hooks.login_answer_ready = [] {};  // so does the login dialog
  link_hooks.refused = [this](const exchange::LinkMessage& message) {
    error_log_.LogError(exchange::G("忽略非网关的消息,发送进程:") + std::to_string(message.sender) +
                        exchange::G(" 消息:") + std::to_string(message.msg) + "/" +
                        std::to_string(message.lparam) + " U_Main--3");
  };
  link_.SetHooks(std::move(link_hooks));
}

DriverRuntime::~DriverRuntime() {
  link_.AttachPolling(nullptr);  // main thread, like the link itself
  Stop();
}

void DriverRuntime::Start() {
  TReadThread* thread = thread_.get();
  link_.AttachPolling([thread](const exchange::LinkMessage& message) { thread->Post(message); });
  thread_->Resume([this](exchange::ThreadQueue& queue) -> std::unique_ptr<RequestTranslator> {
    return std::make_unique<StationTranslation>(site_folder_, link_.gateway(), queue);
  });
}

void DriverRuntime::CheckDeviceFiles() {
  if (!thread_) return;
  if (std::optional<DeviceChanges> changes = device_files_->Check())
    thread_->ChangeDevices(std::move(*changes));
}

void DriverRuntime::Stop() {
  // The object stays: the main thread's device-file check and message server may still
  // call it while a helper thread stops it (the window keeps serving meanwhile).
  thread_->Stop();
  thread_->ClosePorts();
}

}  // namespace driver
