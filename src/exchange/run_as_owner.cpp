#include "exchange/run_as_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace exchange {
namespace {

// The account of `uid` from the password database, or false.
bool LookUpUser(uid_t uid, std::string* name, gid_t* gid, std::string* home) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found) return false;
  *name = entry.pw_name;
  *gid = entry.pw_gid;
  *home = entry.pw_dir;
  return true;
}

std::string CommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i ? " " : "") + ShellQuote(argv[i]);
  return line;
}

}  // namespace

std::string ShellQuote(const std::string& argument) {
  if (!argument.empty() &&
      argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789@%_+=:,./-") == std::string::npos)
    return argument;
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool ActAsFolderOwner(const std::string& folder, int argc, const char* const* argv,
                      std::string* error) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    *error = "cannot examine the site folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = "the site folder " + folder + " is not a folder";
    return false;
  }
  const uid_t me = ::geteuid();
  if (info.st_uid == me) return true;
  std::string name, home;
  gid_t gid = 0;
  const bool known = LookUpUser(info.st_uid, &name, &gid, &home);
  if (!known) {
    *error = "the site folder " + folder + " belongs to user id " + std::to_string(info.st_uid) +
             ", which has no account on this PC: give the folder to the user that runs the "
             "service (chown -R <user>: " +
             ShellQuote(folder) + ")";
    return false;
  }
  if (me != 0) {
    *error = "the site folder " + folder + " belongs to " + name +
             ", and its commands run as that user: run it as root (who takes " + name +
             "'s rights) or as " + name + ":\n  " + CommandLine(argc, argv);
    return false;
  }
  // Groups first: once the user id is given up, they can no longer be changed.
  if (::initgroups(name.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(info.st_uid) != 0) {
    *error = "cannot act as " + name + ", the owner of the site folder " + folder + ": " +
             std::strerror(errno);
    return false;
  }
  if (::setuid(0) == 0) {  // the change must be for good
    *error = "cannot give up root to act as " + name;
    return false;
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("USER", name.c_str(), 1);
  ::setenv("LOGNAME", name.c_str(), 1);
  return true;
}

}  // namespace exchange
