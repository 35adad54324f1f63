/*
 * Builds the names and paths of exchange files. Slot numbers and content names get fixed
 * spellings, JoinPath puts exactly one '/' between a folder and a name, and FindNoCase scans a
 * folder for a differently cased spelling of a name supplied from outside.
 */
#include "exchange/file_names.h"

#include <dirent.h>

#include "exchange/columns.h"

namespace exchange {

std::string RequestFileName(long long slot) {
  return "T" + std::to_string(slot) + ".TXT";
}

std::string ReplyFileName(long long slot) {
  return "R" + std::to_string(slot) + ".TXT";
}

std::string DataFileName(std::string_view content) {
  return std::string(content) + "表.TXT";
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string ExchangeFolder(std::string_view site_folder) {
  return JoinPath(site_folder, kExchangeFolder);
}

std::string FindNoCase(std::string_view folder, std::string_view name) {
  std::string canonical = JoinPath(folder, name);
  DIR* dir = ::opendir(std::string(folder).c_str());
  if (dir == nullptr) return canonical;
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view entry_name = entry->d_name;
    // An exact match wins even after a case-insensitive one was seen; clearing `found` makes the
    // canonical path, which names that same file, the result.
    if (entry_name == name) {
      found.clear();
      break;
    }
    if (found.empty() && EqualsNoCase(entry_name, name)) found = entry_name;
  }
  ::closedir(dir);
  return found.empty() ? canonical : JoinPath(folder, found);
}

}  // namespace exchange
