// Text that comes from outside the system (a USB adapter's descriptor strings, the names of
// device nodes and links, a process's name, a path a settings file holds) made safe to
// show on a terminal: a control character there could clear the screen or rewrite what
// the installer reads.
#pragma once

#include <string>
#include <string_view>

namespace exchange {

// `text` with every control character (C0, DEL, the C1 controls of UTF-8), every byte that
// is not part of well-formed UTF-8 and the backslash written as an escape: "\x1b", "\x9b",
// "\\". Well-formed UTF-8 text without those is returned as it is.
std::string PrintableText(std::string_view text);

}  // namespace exchange
