// The Wayland host's entry (wayland_host.cpp has the platform, limits and how it runs).
#pragma once

struct wl_display;

namespace zibel {

// Connects to the compositor that WAYLAND_DISPLAY names and waits at most a second for it to
// answer a round trip. Null, with nothing printed, when no compositor answers: the caller
// may then try another display.
wl_display* ConnectToCompositor();

// Runs the saver on that compositor: a layer surface over the whole output where the compositor
// offers the layer shell, else a full-screen toplevel. Never returns: the program ends with
// status 0 (a click or a touch, the compositor closing the surface) or, with one line on
// stderr, status 1 (the compositor lost or refusing what the saver needs).
[[noreturn]] void RunWaylandHost(wl_display* display);

}  // namespace zibel
