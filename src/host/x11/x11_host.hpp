// The X11 host's entry (x11_host.cpp has the platform, limits and how it runs).
#pragma once

namespace zibel {

// Runs the saver on the X display DISPLAY names, in its own full-screen window or, when
// XSCREENSAVER_WINDOW names one, in a screen-saver daemon's window. Never returns: the program
// ends with status 0 (a click, a close request, the window destroyed) or, with one line on
// stderr, status 1 (no display, the display lost, a bad XSCREENSAVER_WINDOW).
[[noreturn]] void RunX11Host();

}  // namespace zibel
