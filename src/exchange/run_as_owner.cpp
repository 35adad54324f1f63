/*
 * Makes a command of a site folder run as the user that owns it. ActAsFolderOwner examines the
 * folder, looks up its owner in the password database, and as root gives up root for that user's
 * groups, group and user; otherwise it writes the reason and a suggested command line built with
 * ShellQuote. RunAsFolderOwner calls it in this process when not root or when root owns the
 * folder; otherwise it forks so the parent stays root. The child reports a failure through a pipe,
 * and its exit code carries the task's result.
 */
#include "exchange/run_as_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace exchange {
namespace {

// The account of `uid` from the password database, or false.
bool LookUpUser(uid_t uid, std::string* name, gid_t* gid, std::string* home) {
  // sysconf gives -1 when the system sets no size, hence the 16384-byte start.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // getpwuid_r returns ERANGE while the buffer is too small, so the buffer doubles until the entry
  // fits; a missing account or any other error leaves `found` null.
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
  // argv {"run", "my site"} gives "run 'my site'".
  for (int i = 0; i < argc; ++i) line += (i ? " " : "") + ShellQuote(argv[i]);
  return line;
}

}  // namespace

std::string ShellQuote(const std::string& argument) {
  // An empty argument is always quoted, since unquoted it would vanish from the shell's word list.
  if (!argument.empty() &&
      argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789@%_+=:,./-") == std::string::npos)
    return argument;
  std::string quoted = "'";
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens: "it's" becomes 'it'\''s'.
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
  // Only root can take another user's ids, so anyone else gets the reason and the command to run
  // instead.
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
  // Success would mean root could be taken back, so the process is refused instead of going on
  // half-changed.
  if (::setuid(0) == 0) {  // the change must be for good
    *error = "cannot give up root to act as " + name;
    return false;
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("USER", name.c_str(), 1);
  ::setenv("LOGNAME", name.c_str(), 1);
  return true;
}

int RunAsFolderOwner(const std::string& folder, int argc, const char* const* argv,
                     const std::function<int()>& task, std::string* error) {
  struct stat info;
  // Not root, a folder that cannot be examined, or a folder root owns: ActAsFolderOwner then
  // changes nothing or reports the reason, and no child is needed.
  if (::geteuid() != 0 || ::stat(folder.c_str(), &info) != 0 || info.st_uid == 0) {
    if (!ActAsFolderOwner(folder, argc, argv, error)) return -1;
    return task();
  }
  // The child says through the pipe why it could not act as the owner; a task that ran
  // leaves the pipe empty.
  int pipe_ends[2];
  // Close-on-exec keeps a program the task starts from holding a pipe end, which would delay the
  // end of file the parent waits for.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    *error = std::string("cannot start the owner's part of the command: ") + std::strerror(errno);
    return -1;
  }
  // Buffered output is flushed before the fork so that parent and child do not both write the same
  // unflushed text.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    *error = std::string("cannot start the owner's part of the command: ") + std::strerror(errno);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return -1;
  }
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string reason;
    int rc = 1;
    // A task that could not start leaves exit code 1 and its reason in the pipe.
    if (ActAsFolderOwner(folder, argc, argv, &reason))
      rc = task();
    else if (::write(pipe_ends[1], reason.data(), reason.size()) < 0)
      rc = 1;
    // _exit skips stdio's own flushing, so the task's buffered output is written here; only the
    // low 8 bits of rc survive as exit status.
    std::fflush(nullptr);
    ::_exit(rc & 0xFF);
  }
  ::close(pipe_ends[1]);
  std::string reason;
  char buffer[512];
  // End of file comes once the child has exited, the parent having closed its own write end above.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    reason.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  // The child is always reaped, even when a reason arrived.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A reason means the task never ran, so it outweighs the exit status.
  if (!reason.empty()) {
    *error = reason;
    return -1;
  }
  if (WIFSIGNALED(status)) {
    *error = "the owner's part of the command ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace exchange
