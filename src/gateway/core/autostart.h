// Starting the gateway with the desktop session: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/KelmarHand服务.desktop (XDG_CONFIG_HOME defaults to ~/.config)
// whose Exec runs the gateway's executable by its full path.
#pragma once

#include <string>

namespace gateway {

// Name of the entry's file in the autostart folder (UTF-8), and the entry's Name.
inline constexpr const char* kAutoRunName = "KelmarHand服务";

// The autostart folder of the current user: $XDG_CONFIG_HOME/autostart when that is an
// absolute path, else $HOME/.config/autostart. Empty when neither can be found.
std::string AutostartFolder();

// The Exec value that runs `executable` with no argument: the path in double quotes with
// '"', '`', '$' and '\' escaped, then the desktop-file string escapes ('\' doubled) and '%'
// doubled. Empty for a path that cannot be written in a desktop file (not absolute, or
// holding a control character).
std::string DesktopExecValue(const std::string& executable);

// flag true: writes the entry for `executable` (folder created when missing; the file is
// replaced whole). flag false: removes the entry; an entry that was never written is no
// error. False with the reason (UTF-8) in `error` when it fails.
bool SetAutoRun(bool flag, const std::string& executable, std::string* error);

}  // namespace gateway
