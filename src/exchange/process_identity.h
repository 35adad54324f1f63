// Which program a process of this user runs, read from /proc/<pid>/exe. The link uses it to
// accept a peer only when the peer is the expected program of this program folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace exchange {

// What the kernel appends to /proc/<pid>/exe when the file the process runs is no longer
// at its path: installing a program (`install`, a package manager) puts a new file in the
// old one's place, and a process started before keeps running the old, nameless file. The
// name alone proves little: a caller checks something more before it acts on such a
// process.
inline constexpr std::string_view kReplacedFileMark = " (deleted)";

// The resolved executable of process `pid` when it belongs to this user; empty when the
// process does not exist, has ended (a zombie), or belongs to another user. For a process
// whose file was replaced it ends with kReplacedFileMark.
std::string ProcessExecutable(int64_t pid);

// `executable` with the symbolic links of its folder resolved and its file name kept as it
// is: a link in the file name's place is not followed, so a program elsewhere never counts
// as the one of this folder.
std::string ExecutableIdentity(const std::string& executable);

// True when process `pid` belongs to this user and runs the file now at `executable`.
bool RunsExecutable(int64_t pid, const std::string& executable);

// True when process `pid` of this user holds the Unix socket bound at `socket_path`: one of
// its open files is a socket that /proc/net/unix lists as bound at that path.
bool HoldsBoundSocket(int64_t pid, const std::string& socket_path);

}  // namespace exchange
