// The program folder: the folder of the running executable, where both programs, their
// settings and the exchange folder live.
#pragma once

#include <string>

namespace exchange {

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

}  // namespace exchange
