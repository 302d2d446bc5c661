// The window a screen-saver daemon hands the saver (daemon_window.hpp).
#include "host/x11/daemon_window.hpp"

#include <cerrno>
#include <cstdlib>

#include "posix/runtime.hpp"

namespace zibel {
namespace {

// While attaching, the server's errors are the answers (no such window; button presses taken by
// the daemon), so they are caught instead of dropped. Xlib's handler takes no pointer of ours,
// hence the one variable.
int g_trapped_error = Success;
int TrapError(Display*, XErrorEvent* event) {
  g_trapped_error = event->error_code;
  return 0;
}

}  // namespace

std::optional<Window> ParseDaemonWindow(const char* value) {
  if (value == nullptr || *value == '\0') return None;
  const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const char* digits = hex ? value + 2 : value;
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(digits, &end, hex ? 16 : 10);
  // Resource ids are 29 bits wide; 0 is None.
  if (end == digits || *end != '\0' || errno != 0 || *digits == '-' || *digits == '+' ||
      id == 0 || id > 0x1FFFFFFFUL) {
    return std::nullopt;
  }
  return static_cast<Window>(id);
}

Window DaemonWindowFromEnvironment() {
  const std::optional<Window> window = ParseDaemonWindow(std::getenv("XSCREENSAVER_WINDOW"));
  if (!window) posix::Fail("zibel: XSCREENSAVER_WINDOW is not a window id\n");
  return *window;
}

DaemonWindow AttachToDaemonWindow(Display* display, Window id) {
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(TrapError);
  g_trapped_error = Success;
  XSelectInput(display, id, StructureNotifyMask | ButtonPressMask);
  XSync(display, False);
  if (g_trapped_error == BadAccess) {
    g_trapped_error = Success;
    XSelectInput(display, id, StructureNotifyMask);
  }
  // Selected before the size is read, so no later resize or destruction can be missed.
  DaemonWindow window{id, {}};
  const Status found = XGetWindowAttributes(display, id, &window.attributes);
  XSetErrorHandler(previous);
  if (found == 0 || g_trapped_error != Success) {
    posix::Fail("zibel: XSCREENSAVER_WINDOW names no window on this display\n");
  }
  if (window.attributes.c_class != InputOutput) {
    posix::Fail("zibel: XSCREENSAVER_WINDOW names a window that cannot be drawn in\n");
  }
  return window;
}

}  // namespace zibel
