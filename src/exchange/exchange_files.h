// The files of the exchange folder TXT/ as both programs handle them: the folder is private
// to the owning user (like .link/), a request, reply or login file is read only when it is a
// regular file (not a link, FIFO or device) of a sane size, and is written through a
// temporary file and a rename with mode 0600, since a request can carry a password.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exchange/safe_file.h"
#include "exchange/text_lines.h"

namespace exchange {

// Largest request, reply or login file read: far beyond the longest order or reply.
inline constexpr size_t kExchangeFileLimit = size_t{1} << 20;
inline constexpr unsigned kExchangeFileMode = 0600;

// Creates TXT/ of the site folder with mode 0700, or tightens an existing one to 0700. A
// TXT/ that is a symbolic link (or not a folder, or another user's) is refused rather than
// followed or replaced: whatever it points to is not ours to tighten. False with the
// reason in `error`.
bool PrepareExchangeFolder(std::string_view site_folder, std::string* error);

// Reads an exchange file as lines: a symbolic link, a FIFO, a device or a file larger than
// kExchangeFileLimit is refused (never followed, never blocked on). `lines` is empty unless
// the result is kOk.
FileRead ReadExchangeLines(const std::string& path, Lines& lines);

// Writes an exchange file through a temporary file and a rename, mode 0600.
bool WriteExchangeLines(const std::string& path, const Lines& lines);

}  // namespace exchange
