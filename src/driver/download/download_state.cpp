#include "driver/download/download_state.h"

#include <chrono>

#include "driver/radio/read_thread.h"
#include "exchange/gbk.h"

namespace driver {

void DownloadState::Stop() {
  {
    std::lock_guard lock(mutex_);
    flag_ = false;
  }
  changed_.notify_all();
}

void DownloadState::Raise() {
  std::lock_guard lock(mutex_);
  flag_ = true;
}

bool DownloadState::Pause(double ms) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double, std::milli>(ms),
                    [this] { return !flag_.load(); });
  return flag_.load();
}

std::string StartDownload(DownloadState& state, const DownloadChoice& choice, TReadThread* thread) {
  if (thread != nullptr && thread->mode() == TReadThread::kTesting)
    return exchange::G("请先停止测试!");
  if (state.active()) {
    state.Stop();
    return {};
  }
  if (choice.handhelds.empty()) return exchange::G("请选中要接收的点菜机!");
  if (!AnyChosen(choice.contents)) return exchange::G("请选中需要下载的内容!");
  // A missing file would send one blank record and so wipe the handhelds' list.
  std::vector<std::string> missing =
      UnreadableContentFiles(choice.exchange_folder, choice.contents);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    return exchange::G("数据文件缺失或不能读取: ") + exchange::ToGbk(names) +
           exchange::G("。请先写出数据文件(例如 KelmarHand --write-files)再下载。");
  }
  // A frame byte in a record or a count the frame cannot carry would stall the download
  // at that record with every handheld waiting: refused before anything is sent.
  std::vector<std::string> faults = UnsendableContents(choice.exchange_folder, choice.contents);
  if (!faults.empty()) {
    std::string text;
    for (const std::string& fault : faults) text += fault + exchange::G("。\n");
    return text + exchange::G("下载未开始。");
  }
  state.handhelds = choice.handhelds;
  state.contents = choice.contents;
  state.port = choice.port;
  state.connected.assign(choice.handhelds.size(), 0);
  state.record_count = state.record_number = 0;
  state.Raise();
  state.set_active(true);
  if (thread != nullptr) {
    thread->SetMode(TReadThread::kDownloading, choice.port);
    thread->SetPaused(false);  // a download started while the monitor pauses polling runs
  }
  return {};
}

}  // namespace driver
