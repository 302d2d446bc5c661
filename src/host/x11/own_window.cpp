// The saver's own window (own_window.hpp).
#include "host/x11/own_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <vector>

namespace zibel {

OwnWindow::OwnWindow(Display* display, int screen, const char* caption, unsigned long background)
    : display_(display),
      root_(RootWindow(display, screen)),
      screen_width_px_(DisplayWidth(display, screen)),
      screen_height_px_(DisplayHeight(display, screen)) {
  WatchLayout();
  placement_ = Place(std::nullopt);
  Create(caption, background);
}

void OwnWindow::WatchLayout() {
  int error_base = 0, major = 0, minor = 0;
  randr_ = XRRQueryExtension(display_, &randr_event_base_, &error_base) &&
           XRRQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
  // Asked for before the first look at the layout, so no change after it can be missed. The
  // screen's own size, and monitors a client defines or deletes, come as the root's
  // ConfigureNotify; outputs switched, moved or given another mode as RandR's screen change.
  XSelectInput(display_, root_, StructureNotifyMask);
  if (randr_) XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
}

void OwnWindow::Create(const char* caption, unsigned long background) {
  // The window is created maximized: its monitor's size, at its place, so it covers that
  // monitor from the moment it is mapped even where no window manager acts on the hints below.
  const Area& area = placement_.area;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = background;
  attributes.border_pixel = background;
  attributes.event_mask = ButtonPressMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, root_, area.x, area.y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attributes);

  XInternAtoms(display_, const_cast<char**>(kAtomNames.data()), kAtomCount, False, atoms_.data());

  XStoreName(display_, window_, caption);
  XChangeProperty(display_, window_, atoms_[kNetWmName], atoms_[kUtf8String], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption),
                  static_cast<int>(std::strlen(caption)));
  XClassHint class_hint{const_cast<char*>("zibel"), const_cast<char*>("Zibel")};
  XSetClassHint(display_, window_, &class_hint);
  XSetWMProtocols(display_, window_, &atoms_[kWmDeleteWindow], 1);

  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = area.x;
  size.y = area.y;
  size.width = area.width;
  size.height = area.height;
  XSetWMNormalHints(display_, window_, &size);

  // Full screen and out of the taskbar, for a window manager that reads the state at map time;
  // managers put a full-screen window on the monitor it is placed on.
  long state[] = {static_cast<long>(atoms_[kNetWmStateFullscreen]),
                  static_cast<long>(atoms_[kNetWmStateSkipTaskbar]),
                  static_cast<long>(atoms_[kNetWmStateSkipPager])};
  XChangeProperty(display_, window_, atoms_[kNetWmState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state), 3);
  // No border and no title bar, for a window manager that ignores the full-screen state.
  long motif[5] = {2 /* decorations field is valid */, 0, 0 /* no decorations */, 0, 0};
  XChangeProperty(display_, window_, atoms_[kMotifWmHints], atoms_[kMotifWmHints], 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
}

void OwnWindow::Map() { XMapRaised(display_, window_); }

bool OwnWindow::HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ConfigureNotify:
      if (event.xconfigure.window == root_) {
        screen_width_px_ = event.xconfigure.width;
        screen_height_px_ = event.xconfigure.height;
        LayoutEvent(event);
      }
      break;
    case MapNotify:
      if (event.xmap.window == window_) {
        mapped_ = true;
        SendFullscreenMonitors();
      }
      break;
    case UnmapNotify:
      if (event.xunmap.window == window_) mapped_ = false;
      break;
    case ClientMessage:
      return event.xclient.message_type == atoms_[kWmProtocols] && event.xclient.format == 32 &&
             static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kWmDeleteWindow];
    default:
      if (randr_ && event.type == randr_event_base_ + RRScreenChangeNotify) LayoutEvent(event);
      break;
  }
  return false;
}

void OwnWindow::LayoutEvent(const XEvent& event) {
  // Keeps Xlib's idea of the screen's size in step, as RandR asks of every client.
  if (randr_) {
    XEvent copy = event;
    XRRUpdateConfiguration(&copy);
  }
  layout_changed_ = true;
}

void OwnWindow::FollowLayout() {
  if (!layout_changed_) return;
  layout_changed_ = false;
  placement_ = Place(placement_.monitor);
  if (WhereTheWindowIs() == std::optional<Area>{placement_.area}) {
    // Where it belongs; the monitor's number in the list may still have changed.
    if (mapped_) SendFullscreenMonitors();
    return;
  }
  const Area& to = placement_.area;
  // A window manager fits a full-screen window to a monitor by its own idea of the monitors,
  // and whether it moves one on request is its own choice (openbox does, EWMH does not say):
  // taken out of full screen, moved and put back, it goes full screen where it is then. The
  // manager takes these in order, after its own copy of the change. Without a manager the
  // messages go unheard and the move is the move.
  if (mapped_) SendFullscreenState(false);
  XMoveResizeWindow(display_, window_, to.x, to.y, static_cast<unsigned>(to.width),
                    static_cast<unsigned>(to.height));
  if (mapped_) {
    SendFullscreenMonitors();
    SendFullscreenState(true);
  }
}

OwnWindow::Placement OwnWindow::Place(std::optional<std::uint64_t> keep) {
  std::vector<MonitorArea> monitors;
  if (randr_) {
    int count = 0;
    // Active monitors only, in the order the server gives Xinerama.
    XRRMonitorInfo* info = XRRGetMonitors(display_, root_, True, &count);
    for (int i = 0; info != nullptr && i < count; ++i) {
      monitors.push_back({static_cast<std::uint64_t>(info[i].name), info[i].x, info[i].y,
                          info[i].width, info[i].height, info[i].primary != 0});
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  // The pointer is another round trip, needed only to choose among several.
  const std::optional<std::size_t> chosen =
      ChooseMonitor(monitors, keep, monitors.size() > 1 ? Pointer() : std::nullopt);
  if (!chosen) return Placement{{0, 0, screen_width_px_, screen_height_px_}, std::nullopt, -1};
  const MonitorArea& m = monitors[*chosen];
  return Placement{{m.x, m.y, m.width, m.height}, m.name, static_cast<int>(*chosen)};
}

std::optional<ScreenPoint> OwnWindow::Pointer() {
  Window root = 0, child = 0;
  int x = 0, y = 0, window_x = 0, window_y = 0;
  unsigned int buttons = 0;
  // False when the pointer is on another screen of the display.
  if (!XQueryPointer(display_, root_, &root, &child, &x, &y, &window_x, &window_y, &buttons)) {
    return std::nullopt;
  }
  return ScreenPoint{x, y};
}

std::optional<OwnWindow::Area> OwnWindow::WhereTheWindowIs() {
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth) ||
      !XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return Area{x, y, static_cast<int>(width), static_cast<int>(height)};
}

void OwnWindow::SendFullscreenState(bool on) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = atoms_[kNetWmState];
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;  // add or remove
  event.xclient.data.l[1] = static_cast<long>(atoms_[kNetWmStateFullscreen]);
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void OwnWindow::SendFullscreenMonitors() {
  // Xinerama numbers monitors only on a display of one screen.
  if (placement_.index < 0 || ScreenCount(display_) != 1) return;
  if (!WindowManagerSupports(atoms_[kNetWmFullscreenMonitors])) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = atoms_[kNetWmFullscreenMonitors];
  event.xclient.format = 32;
  // Top, bottom, left and right edges: all on the one monitor.
  for (int edge = 0; edge < 4; ++edge) event.xclient.data.l[edge] = placement_.index;
  event.xclient.data.l[4] = 1;  // from an application
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool OwnWindow::WindowManagerSupports(Atom atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, root_, atoms_[kNetSupported], 0, 4096, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success) {
    return false;
  }
  bool found = false;
  if (data != nullptr && type == XA_ATOM && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* atoms = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = static_cast<Atom>(atoms[i]) == atom;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace zibel
