// Who runs a command of a site folder: the user that owns the folder. Everything the
// programs write there (settings, logs, exchange files, the link's sockets) must stay that
// user's, or the service, which runs as that user, could no longer use it. So root acts as
// the owner, and anyone else is sent to the owner.
#pragma once

#include <functional>
#include <string>

namespace exchange {

// Makes this process act as the owner of `folder` before it does anything else: run by
// root, it takes the owner's groups (its supplementary groups too, dialout among them),
// group id and user id for good, and HOME, USER and LOGNAME follow; a folder root owns
// leaves root as it is. Run by the owner, nothing changes. Run by anyone else, or when the
// folder cannot be examined or the owner has no account, it returns false with the reason
// (English, one or more lines) in `error`; for another user's folder the reason says to
// run the command as root or as the owner, and ends with the command line (each argument
// quoted for a shell where it needs it).
bool ActAsFolderOwner(const std::string& folder, int argc, const char* const* argv,
                      std::string* error);

// Runs `task` with the rights of the owner of `folder` and returns what it returns (0 to
// 255). Root, for a folder another user owns, runs it in a child process that acts as the
// owner for good (ActAsFolderOwner) and then ends, so that this process stays root for what
// only root may do after it (a udev rule); the task's output goes where this process's
// goes, in order with it. Anyone else runs it in this process after ActAsFolderOwner.
// When the owner's rights cannot be had: -1 with the reason in `error`, and the task does
// not run.
int RunAsFolderOwner(const std::string& folder, int argc, const char* const* argv,
                     const std::function<int()>& task, std::string* error);

// `argument` as a POSIX shell reads it back: unchanged when it holds only safe characters,
// otherwise in single quotes.
std::string ShellQuote(const std::string& argument);

}  // namespace exchange
