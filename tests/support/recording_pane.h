// A log pane that keeps what the operator would read, in UTF-8, for tests.
#pragma once

#include <string>
#include <vector>

#include "exchange/gbk.h"
#include "gateway/core/log.h"

namespace testing_support {

class RecordingPane : public gateway::LogPane {
 public:
  // Without `keep_stamp` each line loses its "yyyy-MM-dd HH:mm:ss    " stamp.
  explicit RecordingPane(bool keep_stamp = false) : keep_stamp_(keep_stamp) {}

  bool IsEmpty() const override { return lines.empty(); }
  void AddLine(const std::string& line) override { AddLogLine(line, gateway::Logger::kNormal); }
  void AddLogLine(const std::string& line, int level) override {
    std::string utf8 = exchange::ToUtf8(line);
    lines.push_back(keep_stamp_ || utf8.size() < kStamp ? utf8 : utf8.substr(kStamp));
    levels.push_back(level);
  }

  std::vector<std::string> lines;
  std::vector<int> levels;  // the level of each line (a journal's priority)

 private:
  static constexpr size_t kStamp = 23;  // "2025-04-15 09:05:07    "
  bool keep_stamp_;
};

}  // namespace testing_support
