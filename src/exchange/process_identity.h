// Which program a process of this user runs, read from /proc/<pid>/exe. The link uses it to
// accept a peer only when the peer is the expected program of this program folder.
#pragma once

#include <cstdint>
#include <string>

namespace exchange {

// The resolved executable of process `pid` when it belongs to this user; empty when the
// process does not exist, has ended (a zombie), or belongs to another user.
std::string ProcessExecutable(int64_t pid);

// True when process `pid` belongs to this user and runs `executable` (compared after
// resolving symbolic links in `executable`).
bool RunsExecutable(int64_t pid, const std::string& executable);

}  // namespace exchange
