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

// Reads a whole file. False when it cannot be opened or read; `content` is then empty.
bool ReadFile(const std::string& path, std::string& content);

// Reads a file of lines. False when the file cannot be opened or read.
bool ReadLines(const std::string& path, Lines& lines);

// Replaces the file with `lines` (created with `mode` when missing, truncated otherwise).
// With `exclusive`, the write holds an exclusive lock and fails at once when another
// writer holds it. False on any failure.
bool WriteLines(const std::string& path, const Lines& lines, bool exclusive = false,
                unsigned mode = 0644);

// Appends one line (with CR LF) to the file, creating it when missing.
bool AppendLine(const std::string& path, std::string_view line, unsigned mode = 0644);

}  // namespace exchange
