#include "driver/admin/test_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/safe_file.h"

namespace driver {
namespace {

constexpr const char* kBase = "测试记录";  // file names are UTF-8 on disk
constexpr const char* kNumberMark = "第";
constexpr const char* kCrLf = "\r\n";

bool IsHtmlName(const std::string& name) {
  return name.size() > 5 && exchange::UpperAscii(name.substr(name.size() - 5)) == ".HTML";
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The grid as a table, its cells centred as in the window (UTF-8; converted on writing).
std::string GridTable(const TestStatistics& statistics) {
  const auto& top = TestStatistics::HeaderTop();
  const auto& bottom = TestStatistics::HeaderBottom();
  std::string html = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">";
  html += kCrLf;
  html += "<tr><th align=\"center\" rowspan=\"2\">" + top[0] +
          "</th><th align=\"center\" colspan=\"3\">" + top[1] +
          "</th><th align=\"center\" colspan=\"4\">" + top[4] + "</th></tr>" + kCrLf;
  html += "<tr>";
  for (size_t column = 1; column < TestStatistics::kColumns; ++column)
    html += "<th align=\"center\">" + bottom[column] + "</th>";
  html += std::string("</tr>") + kCrLf;
  for (const TestStatistics::Row& row : statistics.rows()) {
    html += "<tr>";
    for (const std::string& cell : TestStatistics::CellsOf(row))
      html += "<td align=\"center\">" + Escape(exchange::ToUtf8(cell)) + "</td>";
    html += std::string("</tr>") + kCrLf;
  }
  return html + "</table>" + kCrLf;
}

std::string DateText(const LocalTime& today) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", today.year, today.month, today.day);
  return text;
}

}  // namespace

std::string TestRecordFolder(const std::string& site_folder) {
  return site_folder + "测试数据";
}

int NextRecordNumber(const std::string& folder, const std::string& date) {
  const std::string prefix = std::string(kBase) + date + kNumberMark;
  int last = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 1;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsHtmlName(name) || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat info {};
    if (::stat(exchange::JoinPath(folder, name).c_str(), &info) != 0 || S_ISDIR(info.st_mode))
      continue;
    // The number runs from the mark to the name's first '.'. Compared as a number, so
    // that 第100 follows 第99 instead of being written again and again.
    const size_t dot = name.find('.', prefix.size());
    const std::string digits = name.substr(prefix.size(), dot - prefix.size());
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    last = std::max(last, std::stoi(digits));
  }
  ::closedir(dir);
  return last + 1;
}

std::string SaveTestRecord(const std::string& site_folder, const TestStatistics& statistics,
                           const LocalTime& today) {
  const std::string folder = TestRecordFolder(site_folder);
  // The folder is checked as it is opened: a symbolic link in its place would put the
  // record outside the site folder. The record is created in the folder checked.
  std::string refused;
  const int folder_fd = exchange::OpenOwnFolder(folder, 0755, &refused);
  if (folder_fd < 0) throw std::runtime_error(refused);

  const std::string date = DateText(today);
  int number = NextRecordNumber(folder, date);
  std::string path, digits;
  int fd = -1;
  // A record of the same name made meanwhile (another copy saving) is never overwritten:
  // the next number is taken.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt, ++number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    digits = text;
    const std::string name = std::string(kBase) + date + kNumberMark + digits + ".html";
    path = exchange::JoinPath(folder, name);
    fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  const int open_error = errno;
  ::close(folder_fd);
  if (fd < 0) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(open_error));

  std::string page =
      "<h3 align=\"center\"><font COLOR=\"#AOAO99\">测试记录</font></h3><h5 align=\"center\">"
      "<font COLOR=\"#AOAO99\">" +
      date + kNumberMark + digits + "</font></h5>" + kCrLf +
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">" + kCrLf +
      GridTable(statistics);
  const std::string bytes = exchange::ToGbk(page);
  bool written = exchange::WriteAll(fd, bytes);
  int reason = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    ::unlink(path.c_str());
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(reason));
  }
  return path;
}

}  // namespace driver
