// The radio test's statistics grid: one row per handheld of the tested port with the test
// frames sent, those the handheld reported damaged, the answers expected, damaged and
// missing, and the two error rates. Not thread-safe: it belongs to the thread that shows it.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "driver/radio/radio_test.h"

namespace driver {

// An error rate: errors * 10 000 div total, shown as hundredths of a percent in the
// shortest decimal form with "%" ("0%", "12.5%", "33.33%"). A total of 0 shows "0%".
std::string RateText(int errors, int total);

class TestStatistics {
 public:
  static constexpr size_t kColumns = 8;
  using Cells = std::array<std::string, kColumns>;

  struct Row {
    std::string number;       // handheld number as listed, e.g. "001"
    int sent = 0;             // column 1: test frames sent
    int sent_errors = 0;      // column 2: reported damaged by the handheld
    int received = 0;         // column 4: answers expected
    int received_errors = 0;  // column 5: damaged answers
    int timeouts = 0;         // column 6: missing answers
    bool counted = false;     // a result came since the row was made or cleared
  };

  // The two header rows: "机号", "已发送" over 1-3, "已接收" over 4-7, then the captions of
  // row 1 (UTF-8).
  static const Cells& HeaderTop();
  static const Cells& HeaderBottom();

  // One row per handheld, all counts 0 (the test page's tree was filled).
  void Reset(const std::vector<std::string>& numbers);
  // Counts one result for the handheld `number`; a number without a row is ignored.
  void Record(const std::string& number, AnswerClass result);
  // "计数清零": every count back to 0.
  void Clear();

  const std::vector<Row>& rows() const { return rows_; }
  // The eight cells of a row as the grid shows them; the rates are "0" until the row's
  // first result, as all cells read "0" after a reset or a clearing.
  static Cells CellsOf(const Row& row);

 private:
  std::vector<Row> rows_;
};

// The statistics as a result sink without a window: the polling thread's results go in
// under a lock and any thread takes a copy.
class SharedStatistics : public TestResultSink {
 public:
  void Record(const std::string& number, AnswerClass result) override {
    std::lock_guard lock(mutex_);
    statistics_.Record(number, result);
  }
  void Reset(const std::vector<std::string>& numbers) {
    std::lock_guard lock(mutex_);
    statistics_.Reset(numbers);
  }
  TestStatistics Snapshot() {
    std::lock_guard lock(mutex_);
    return statistics_;
  }

 private:
  std::mutex mutex_;
  TestStatistics statistics_;  // guarded by mutex_
};

}  // namespace driver
