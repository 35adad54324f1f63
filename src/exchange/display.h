// Whether a window can be shown. Qt ends a program that cannot reach the display it is
// told about, so both programs look first and run without a window when there is none:
// the radio and the command processing never depend on a desktop.
#pragma once

#include <string>

namespace exchange {

// True when Qt can open a window: QT_QPA_PLATFORM names a platform other than xcb or
// wayland (offscreen, for one), or the Wayland socket of WAYLAND_DISPLAY or the X server of
// DISPLAY accepts a connection. Otherwise false with the reason in `reason`.
bool DisplayAvailable(std::string* reason);

}  // namespace exchange
