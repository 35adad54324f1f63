/*
 * Reads and writes CR LF text files. SplitLines and JoinLines convert between content and lines,
 * ReadLines and WriteLines wrap them around the file reads and replacements, and AppendLine adds a
 * single line in place.
 */
#include "exchange/text_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "exchange/safe_file.h"

namespace exchange {

Lines SplitLines(std::string_view content) {
  Lines lines;
  size_t start = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(content.substr(start, i - start));
    // A CR directly followed by LF is one line end, so "a\r\nb" gives two lines, but "a\r\rb"
    // gives three: "a", "" and "b".
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Content without a final line end still yields its last line, while "a\n" yields only "a".
  if (start < content.size()) lines.emplace_back(content.substr(start));
  return lines;
}

std::string JoinLines(const Lines& lines) {
  std::string out;
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  out.reserve(size);
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

bool ReadFile(const std::string& path, std::string& content) {
  return ReadRegularFile(path, content, kReadLimit, /*follow_links=*/true) == FileRead::kOk;
}

bool ReadLines(const std::string& path, Lines& lines) {
  std::string content;
  bool ok = ReadFile(path, content);
  // The split runs even after a failed read, so `lines` is always overwritten.
  lines = SplitLines(content);
  return ok;
}

bool WriteLines(const std::string& path, const Lines& lines, unsigned mode) {
  return ReplaceFile(path, JoinLines(lines), mode);
}

bool AppendLine(const std::string& path, std::string_view line, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::string data(line);
  data += "\r\n";
  // A full disk takes the whole line or none of it.
  bool ok = AppendWhole(fd, data);
  // close may change errno, so the append's failure reason is kept and restored for the caller,
  // and a failing close turns a successful append into a failure.
  int reason = errno;
  if (::close(fd) != 0 && ok) return false;
  errno = reason;
  return ok;
}

}  // namespace exchange
