#include "driver/admin/error_log.h"

#include <sys/stat.h>

#include <cxxabi.h>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace driver {
namespace {

using exchange::G;

long FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Adds key=value to [section] of an initialization-style file's lines. The key is the time
// to the second; a second entry in the same second gets "key #2", "key #3", ... so that no
// error replaces another.
void AddEntry(exchange::Lines& lines, const std::string& section, const std::string& key,
              const std::string& value) {
  const std::string header = "[" + section + "]";
  size_t at = 0;
  while (at < lines.size() && lines[at] != header) ++at;
  if (at == lines.size()) {
    lines.push_back(header);
    lines.push_back(key + "=" + value);
    return;
  }
  size_t end = at + 1;
  int same_second = 0;
  while (end < lines.size() && !(lines[end].size() > 1 && lines[end][0] == '[')) {
    if (lines[end].compare(0, key.size(), key) == 0 &&
        (lines[end].compare(key.size(), 1, "=") == 0 ||
         lines[end].compare(key.size(), 2, " #") == 0))
      ++same_second;
    ++end;
  }
  const std::string unique = same_second == 0 ? key : key + " #" + std::to_string(same_second + 1);
  lines.insert(lines.begin() + static_cast<long>(end), unique + "=" + value);
}

}  // namespace

std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

ErrorLog::ErrorLog(std::string path, std::string section)
    : path_(std::move(path)), section_(std::move(section)) {}

void ErrorLog::LogError(const std::string& text) {
  std::lock_guard lock(mutex_);
  exchange::Lines lines;
  if (FileSize(path_) <= kSizeLimit) exchange::ReadLines(path_, lines);
  // A value spans one line; line ends inside the text would start false entries.
  std::string value = text;
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  AddEntry(lines, section_, NowText(), value);
  exchange::WriteLines(path_, lines);
}

void ErrorLog::LogException(const std::exception& error, const std::string& window_title) {
  {
    std::lock_guard lock(mutex_);
    exchange::Lines lines;
    // Kept near the limit like LogError's entries: a driver that runs for years with an
    // error now and then would otherwise grow the file without end.
    if (FileSize(path_) > kSizeLimit)
      exchange::WriteLines(path_, lines);
    else
      exchange::ReadLines(path_, lines);
    char number[16];
    std::snprintf(number, sizeof number, "%5zu", lines.size() + 1);
    std::string message = error.what();
    for (char& c : message)
      if (c == '\r' || c == '\n') c = ' ';
    std::string title = window_title.empty() ? G("无标题") : window_title;
    exchange::AppendLine(path_, std::string(number) + " " + NowText() + " " + title + " " +
                                    ExceptionClassName(error) + " " + message);
  }
  if (show_message_) show_message_(ExceptionMessage(error), G("错误"));
}

std::string ExceptionClassName(const std::exception& error) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : typeid(error).name();
  std::free(name);
  return out;
}

std::string ExceptionMessage(const std::exception& error) {
  if (dynamic_cast<const std::out_of_range*>(&error)) return G("数组的下标越界!");
  if (dynamic_cast<const std::bad_cast*>(&error) ||
      dynamic_cast<const std::invalid_argument*>(&error))
    return G("非法的类型转换!");
  if (dynamic_cast<const std::ios_base::failure*>(&error) ||
      dynamic_cast<const std::filesystem::filesystem_error*>(&error))
    return G("文件不能打开!");
  if (dynamic_cast<const std::domain_error*>(&error)) return G("除数不能为零!");
  return ExceptionClassName(error) + ":" + error.what();
}

}  // namespace driver
