/*
 * Works out the site folder the programs act in: one given as an option, else the one a marker
 * file in the programs' folder names, else the programs' folder itself. ReadSiteMarker accepts the
 * marker only when it is a regular file of root's in a folder of root's, with neither writable by
 * group or others, and takes an absolute path from its first line. ResolveSiteFoldersFor resolves
 * the chosen path with realpath, requires a folder and records where the choice came from;
 * ResolveSiteFolders starts from the running executable's folder.
 */
#include "exchange/site_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "exchange/file_names.h"
#include "exchange/safe_file.h"

namespace exchange {
namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Nobody but root may have changed it: root's, and not writable by group or others.
bool OnlyRootWrites(const struct stat& info) {
  // A root folder of mode 0775 fails, being writable by its group.
  return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string ExecutableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string folder =
      error ? std::filesystem::current_path().string() : exe.parent_path().string();
  return WithSlash(folder);
}

std::optional<std::string> ReadSiteMarker(const std::string& programs, std::string* error) {
  const std::string marker = JoinPath(programs, kSiteMarkerName);
  struct stat info;
  // lstat, so a link in the marker's place is refused below as not regular; a missing marker sets
  // no error, and the caller falls back to the programs' folder.
  if (::lstat(marker.c_str(), &info) != 0) {
    if (errno != ENOENT) *error = "cannot examine " + marker + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat folder;
  if (::stat(programs.c_str(), &folder) != 0) {
    *error = "cannot examine the programs' folder " + programs + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Only the package puts it there, in a folder that only root may write: anything else
  // would let whoever may write the folder choose the folder root's commands act in.
  if (!S_ISREG(info.st_mode) || !OnlyRootWrites(info) || !OnlyRootWrites(folder)) {
    *error = marker +
             " marks an installed site, but it or its folder may be changed by others than "
             "root (or it is no regular file): reinstall the package, or remove it from a "
             "folder copied by hand";
    return std::nullopt;
  }
  std::string content;
  // Read without following a link and refused above 4096 bytes.
  if (ReadRegularFile(marker, content, 4096, false) != FileRead::kOk) {
    *error = "cannot read " + marker;
    return std::nullopt;
  }
  // Only the first line counts: "/srv/site\nold" gives "/srv/site"; content without a line break
  // is taken whole.
  const std::string site = content.substr(0, content.find_first_of("\r\n"));
  bool plain = !site.empty() && site.front() == '/';
  // Any control character, DEL included, makes the line unusable.
  for (unsigned char c : site) plain = plain && c >= 0x20 && c != 0x7F;
  if (!plain) {
    *error = marker + " names no absolute folder on its first line";
    return std::nullopt;
  }
  return site;
}

std::optional<SiteFolders> ResolveSiteFoldersFor(const std::string& programs,
                                                 const std::string& folder_option,
                                                 std::string* error) {
  SiteFolders folders;
  folders.programs = WithSlash(programs);
  std::string site = folders.programs;
  if (!folder_option.empty()) {
    site = folder_option;
    folders.source = SiteFolders::Source::kOption;
  } else if (auto marked = ReadSiteMarker(folders.programs, error)) {
    site = *marked;
    folders.source = SiteFolders::Source::kMarker;
  } else if (!error->empty()) {
    return std::nullopt;
  }
  // realpath resolves links and relative parts and fails for a path that does not exist.
  char* resolved = ::realpath(site.c_str(), nullptr);
  if (!resolved) {
    *error = "the site folder " + site + " cannot be used: " + std::strerror(errno);
    return std::nullopt;
  }
  site = resolved;
  std::free(resolved);
  struct stat info;
  // realpath also accepts a file, so the result must be checked to be a folder.
  if (::stat(site.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the site folder " + site + " is not a folder";
    return std::nullopt;
  }
  folders.site = WithSlash(site);
  return folders;
}

std::optional<SiteFolders> ResolveSiteFolders(const std::string& folder_option,
                                              std::string* error) {
  return ResolveSiteFoldersFor(ExecutableFolder(), folder_option, error);
}

}  // namespace exchange
