// The one spelling of every file the two programs exchange in the folder TXT/ of the
// site folder. File names are UTF-8; file contents are GBK with CR LF lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace exchange {

inline constexpr std::string_view kExchangeFolder = "TXT";

// Request file of slot n ("T3.TXT"), written by the driver.
std::string RequestFileName(long long slot);
// Reply file of slot n ("R3.TXT"), written by the gateway.
std::string ReplyFileName(long long slot);

inline constexpr std::string_view kLoginCheckFile = "DL.TXT";       // operator login check
inline constexpr std::string_view kLoginAnswerFile = "DLA.TXT";     // removed before a check
inline constexpr std::string_view kMessageFile = "DX.TXT";          // message for a handheld
inline constexpr std::string_view kStationFile = "基站.TXT";        // base stations
inline constexpr std::string_view kHandheldFile = "点菜机.TXT";     // handhelds
inline constexpr std::string_view kHotelNameFile = "酒店名称.TXT";  // restaurant name

// Data file of one download content, e.g. DataFileName("菜品") is "菜品表.TXT".
std::string DataFileName(std::string_view content);

// The most records a data file can hold. A download record frame carries the record count
// and the record's number each as two bytes, (n mod 200) + 1 and (n / 200) + 1; from 50 800
// on the second byte is 0xFF, the frame's end byte, and from 51 000 on it wraps to 0x00,
// its start byte.
inline constexpr size_t kMaxDataFileRecords = 50799;

// Joins a folder and a name with exactly one '/'.
std::string JoinPath(std::string_view folder, std::string_view name);

// The exchange folder of a site folder.
std::string ExchangeFolder(std::string_view site_folder);

// Path of `name` inside `folder`, for files that a person or an outside program provides:
// an existing file whose name equals `name` without regard to ASCII letter case is
// preferred; when none exists, the canonical path is returned.
std::string FindNoCase(std::string_view folder, std::string_view name);

}  // namespace exchange
