// "保存记录": the radio test's statistics as an HTML page 测试数据/测试记录YYYY-MM-DD第NN.html in
// the driver's folder, numbered on from the day's last record. The page is GBK like the
// system's other files, and says so in a meta tag so that a browser shows it right.
#pragma once

#include <string>

#include "driver/admin/test_statistics.h"
#include "driver/radio/frame.h"

namespace driver {

// The records' folder beneath `site_folder` (which ends with '/').
std::string TestRecordFolder(const std::string& site_folder);

// The number of the next record of the day `date` ("YYYY-MM-DD") in `folder`: one more
// than the largest 第NN among the folder's files 测试记录<date>第NN.html (letter case of
// the extension ignored, directories left out), 1 when there is none.
int NextRecordNumber(const std::string& folder, const std::string& date);

// Writes the record of `statistics` for the day of `today` and returns its full path.
// Creates the folder when missing; throws std::runtime_error naming the folder and the
// reason when it cannot be made or used (a symbolic link in its place is refused, never
// followed), and std::runtime_error naming the file when the file cannot be written. An
// existing record is never overwritten.
std::string SaveTestRecord(const std::string& site_folder, const TestStatistics& statistics,
                           const LocalTime& today);

}  // namespace driver
