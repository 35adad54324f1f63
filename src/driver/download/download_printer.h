// The download's reports on a terminal, for the driver without a window: each status
// change as a line "[003] 正在下载...  菜品数据  5/66" in UTF-8, the operator messages, and
// the last status of every handheld for the summary.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "driver/download/download_observer.h"

namespace driver {

class DownloadPrinter : public DownloadObserver {
 public:
  explicit DownloadPrinter(std::FILE* out) : out_(out) {}

  void Status(size_t position, int handheld, const std::string& text, bool connected) override;
  void Message(const std::string& text, const std::string& caption) override;
  void Ended() override;

  // The last status (GBK) of every handheld that had one, by its number.
  std::map<int, std::string> LastStatus() const;
  bool ended() const;

 private:
  std::FILE* out_;
  mutable std::mutex mutex_;
  std::map<int, std::string> last_;  // guarded by mutex_
  bool ended_ = false;               // guarded by mutex_
};

}  // namespace driver
