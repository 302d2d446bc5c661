// zibel's entry point on Linux: picks the host for the session it finds and hands control to it
// at once.
//
// Platform: Linux (POSIX). Dependencies: the X11 host and the Wayland host, each where it is built
// (at least one is).
//
// A screen-saver daemon's window (XSCREENSAVER_WINDOW) wins: the daemon is X11 and wants its
// window painted. Otherwise a Wayland compositor, when WAYLAND_DISPLAY names one that answers;
// otherwise the X display. Every argument is ignored: whatever the caller passes, the saver runs
// full screen.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifdef ZIBEL_HAVE_X11
#include "host/x11/x11_host.hpp"
#endif
#ifdef ZIBEL_HAVE_WAYLAND
#include "host/wayland/wayland_host.hpp"
#endif

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The daemon's (or the compositor's idle daemon's) request to stop; nothing is left to save
// or flush.
void OnTerminate(int) { _exit(0); }

#if defined(ZIBEL_HAVE_X11) && defined(ZIBEL_HAVE_WAYLAND)
constexpr const char* kNoDisplay = "zibel: no display to run on: neither WAYLAND_DISPLAY nor DISPLAY is set\n";
constexpr const char* kNoCompositor =
    "zibel: no display to run on: no compositor answers at WAYLAND_DISPLAY and DISPLAY is not set\n";
#elif defined(ZIBEL_HAVE_X11)
constexpr const char* kNoDisplay = "zibel: no display to run on: DISPLAY is not set\n";
constexpr const char* kNoCompositor = kNoDisplay;
#else
constexpr const char* kNoDisplay = "zibel: no display to run on: WAYLAND_DISPLAY is not set\n";
constexpr const char* kNoCompositor = "zibel: no display to run on: no compositor answers at WAYLAND_DISPLAY\n";
#endif

}  // namespace

int main() {
  // A write to a dead connection must reach the host's own error handling, not kill us silently.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction terminate {};
  terminate.sa_handler = OnTerminate;
  sigaction(SIGTERM, &terminate, nullptr);
#ifdef ZIBEL_HAVE_X11
  if (Set("XSCREENSAVER_WINDOW")) zibel::RunX11Host();
#endif
  bool no_compositor = false;
#ifdef ZIBEL_HAVE_WAYLAND
  if (Set("WAYLAND_DISPLAY")) {
    if (wl_display* compositor = zibel::ConnectToCompositor()) zibel::RunWaylandHost(compositor);
    no_compositor = true;
  }
#endif
#ifdef ZIBEL_HAVE_X11
  if (Set("DISPLAY")) zibel::RunX11Host();
#endif
  const char* no_display = no_compositor ? kNoCompositor : kNoDisplay;
  ssize_t ignored = write(STDERR_FILENO, no_display, std::strlen(no_display));
  static_cast<void>(ignored);
  return 1;
}
