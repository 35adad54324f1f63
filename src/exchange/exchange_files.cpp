/*
 * Thin wrappers that apply the exchange folder's rules on top of the file helpers: private-folder
 * preparation for TXT/, a size-limited read that follows no link, and a write that replaces the
 * file with mode 0600.
 */
#include "exchange/exchange_files.h"

#include "exchange/file_names.h"

namespace exchange {

bool PrepareExchangeFolder(std::string_view site_folder, std::string* error) {
  return PreparePrivateFolder(ExchangeFolder(site_folder), error);
}

FileRead ReadExchangeLines(const std::string& path, Lines& lines) {
  std::string content;
  FileRead result = ReadRegularFile(path, content, kExchangeFileLimit, /*follow_links=*/false);
  lines = SplitLines(content);
  return result;
}

bool WriteExchangeLines(const std::string& path, const Lines& lines) {
  return ReplaceFile(path, JoinLines(lines), kExchangeFileMode);
}

}  // namespace exchange
