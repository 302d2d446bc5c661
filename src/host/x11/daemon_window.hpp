// The window a screen-saver daemon hands the saver: XSCREENSAVER_WINDOW read, and the window
// attached to.
//
// Platform: X11, through Xlib. Dependencies: libX11, the C runtime.
//
// When XSCREENSAVER_WINDOW names a window (hex 0x... or decimal), the saver draws into that
// window instead of creating its own. Nothing of the window is changed: the daemon maps, stacks,
// sizes and ends it, and its size is the saver's. A click on it still ends the saver when the
// daemon lets us select button presses there (only one client may); either way the daemon
// decides when the saver ends. A value that names no window is reported in one line on stderr,
// with status 1.
#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace zibel {

// The window XSCREENSAVER_WINDOW's value names: None when there is no value (null or empty: the
// saver makes its own window); the id for a hex (0x or 0X) or decimal number that is a resource
// id, 1 to 2^29 - 1; nothing for any other text.
std::optional<Window> ParseDaemonWindow(const char* value);

// XSCREENSAVER_WINDOW as ParseDaemonWindow reads it; a value that is not a window id ends the
// program.
Window DaemonWindowFromEnvironment();

// The daemon's window once attached: selected for the events the host needs, read where the
// saver takes its screen, visual and first size from.
struct DaemonWindow {
  Window id = None;
  XWindowAttributes attributes{};
};

// Selects the window's structure events, and its button presses unless the daemon has them, then
// reads its attributes. Ends the program when `id` names no window on the display or one that
// cannot be drawn in.
DaemonWindow AttachToDaemonWindow(Display* display, Window id);

}  // namespace zibel
