/*
 * Keeps one row of counts per tested handheld and turns rows into the grid's eight cells, which
 * line up with HeaderTop and HeaderBottom. Reset sets the rows from the chosen numbers, Record
 * counts one exchange on its row, and Clear zeroes the counts while keeping the numbers.
 */
#include "driver/admin/test_statistics.h"

namespace driver {

// The rate is cut, not rounded, to two decimals with trailing zeros dropped: 1 of 3 gives 3333
// hundredths, "33.33%"; 1 of 8 gives 1250, "12.5%".
std::string RateText(int errors, int total) {
  if (total <= 0) return "0%";
  const long long hundredths = static_cast<long long>(errors) * 10000 / total;
  std::string text = std::to_string(hundredths / 100);
  const long long fraction = hundredths % 100;
  if (fraction != 0) {
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  }
  return text + "%";
}

const TestStatistics::Cells& TestStatistics::HeaderTop() {
  static const Cells cells{"机号", "已发送", "", "", "已接收", "", "", ""};
  return cells;
}

const TestStatistics::Cells& TestStatistics::HeaderBottom() {
  static const Cells cells{"", "总数", "错误", "误码率", "总数", "错误", "超时", "误码率"};
  return cells;
}

void TestStatistics::Reset(const std::vector<std::string>& numbers) {
  rows_.clear();
  for (const std::string& number : numbers) rows_.push_back(Row{number});
}

// Each exchange counts as one sent and one received; a number without a row is ignored, and a
// missing answer counts as a timeout, not an error.
void TestStatistics::Record(const std::string& number, AnswerClass result) {
  for (Row& row : rows_) {
    if (row.number != number) continue;
    ++row.sent;
    ++row.received;
    if (result == AnswerClass::kReportedDamaged || result == AnswerClass::kBothDamaged)
      ++row.sent_errors;
    if (result == AnswerClass::kAnswerDamaged || result == AnswerClass::kBothDamaged)
      ++row.received_errors;
    if (result == AnswerClass::kMissing) ++row.timeouts;
    row.counted = true;
    return;
  }
}

void TestStatistics::Clear() {
  // Resets `counted` too, so the rate cells read "0" again until the next record.
  for (Row& row : rows_) row = Row{row.number};
}

TestStatistics::Cells TestStatistics::CellsOf(const Row& row) {
  // The received rate counts damaged answers and timeouts together against all received.
  const bool rates = row.counted;
  return Cells{row.number,
               std::to_string(row.sent),
               std::to_string(row.sent_errors),
               rates ? RateText(row.sent_errors, row.sent) : "0",
               std::to_string(row.received),
               std::to_string(row.received_errors),
               std::to_string(row.timeouts),
               rates ? RateText(row.received_errors + row.timeouts, row.received) : "0"};
}

}  // namespace driver
