// Text files of lines, the form of every exchange file, the INI file and the log:
// writers end every line, the last one too, with CR LF; readers accept CR, LF or CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace exchange {

using Lines = std::vector<std::string>;

// Splits file content into lines at CR LF, LF or a lone CR. A final line end does not
// start another line; an empty content gives no lines.
Lines SplitLines(std::string_view content);

// Joins lines, each followed by CR LF.
std::string JoinLines(const Lines& lines);

// Largest file ReadFile and ReadLines take.
inline constexpr size_t kReadLimit = size_t{64} << 20;

// Reads a whole regular file of at most kReadLimit bytes (a FIFO, device or larger file is
// refused without blocking). False when it cannot be opened or read; `content` is then
// empty.
bool ReadFile(const std::string& path, std::string& content);

// Reads a file of lines, as ReadFile. False when the file cannot be opened or read.
bool ReadLines(const std::string& path, Lines& lines);

// Replaces the file with `lines` through a temporary file and a rename (never writing
// through a symbolic link); the file gets `mode` (less the umask) even when it existed
// with another. False on any failure.
bool WriteLines(const std::string& path, const Lines& lines, unsigned mode = 0644);

// Appends one line (with CR LF) to the file, creating it when missing. A write that fails
// (a full disk) leaves no part of the line behind. False with errno on failure.
bool AppendLine(const std::string& path, std::string_view line, unsigned mode = 0644);

}  // namespace exchange
