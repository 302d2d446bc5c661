// zibel: the saver as a native X11 program.
//
// Platform: Linux (POSIX) with an X11 server, through Xlib and the RandR extension (no toolkit).
// Limits: one window on the default screen, covering one monitor, as a maximized window does on
// Windows: RandR's primary monitor, else the one under the pointer, else the first, and the
// whole screen only where the server lists no monitor (no RandR 1.5); colours are exact on
// TrueColor visuals, other visuals get black for the background colour and white for every
// other colour; drawing coordinates are clamped where X's 16-bit coordinates still hold the
// whole pen (x11_dots.hpp); WindowState 2 (maximized) is the only state it can be given.
// Dependencies: libX11, libXrandr, the C and C++ runtimes.
//
// How it runs: one thread. The loop waits in ppoll() on the X connection with a timeout to the
// next due time on CLOCK_MONOTONIC, so it wakes once per due time and never spins; the shared
// schedule delivers the ticks (timer_schedule.hpp). Drawing is gathered (all the dots of one
// colour go out as one PolyFillRectangle request) and flushed once per wake-up, just before
// waiting. No call a step makes waits for the server. The socket is read once per wake-up;
// between ticks it is read again only when the ticks have taken long enough for a click to be
// kept waiting (a slow server), as every system call here is a measurable share of the cost.
//
// Dots: every line the program draws is a dot, a segment at most a pixel long. The server's
// wide-line code costs it about 1.6 times what filling the same pixels costs, so a dot is sent
// as the few rectangles that cover the pixels the server's own round pen would paint: those
// within half the pen's width of the segment, pixel to pixel. For odd pen widths that is the
// wide line pixel for pixel; even widths, where the server's rule is another, go out as lines,
// as do longer lines. The eraser repaints the same segments the same way, so it covers exactly
// the same pixels and restores the background.
//
// A countdown started inside a tick (the drawer giving the eraser its Interval) counts from the
// instant that tick fell due, as the shared schedule does for every host: the eraser falls due on
// the drawer's grid and both share one wake-up.
//
// Monitors (own window only; a daemon places its windows itself, one per monitor): the window is
// created at its monitor's place and size, so it is right without a window manager, and asks a
// window manager for full screen (EWMH), naming the monitor where the manager reads
// _NET_WM_FULLSCREEN_MONITORS. When the layout changes (RandR: an output switched off, moved or
// given another mode; a monitor defined or deleted by a client), the window moves to where its
// monitor now is, or to the monitor the rule above picks when its own is gone; it does not follow
// a new primary while its monitor is still there. The ring's centre follows the window's size as
// it arrives (ConfigureNotify), whoever changed it.
//
// Input: a press of mouse button 1, 2 or 3 on the window is a click; wheel presses (buttons 4
// to 7) are ignored; keys and pointer motion are not even selected. Every command-line
// argument is ignored. A window manager's close request (WM_DELETE_WINDOW) to its own window, or
// another client destroying the window, ends the program like a click, with status 0.
//
// Under a screen-saver daemon: when XSCREENSAVER_WINDOW names a window (hex 0x... or decimal),
// the saver draws into that window instead of creating its own. The window's size is the
// saver's size (read once, then followed through ConfigureNotify); nothing of the window is
// changed, it is only painted in the background colour when the saver is shown. A click on it
// still ends the saver when the daemon lets us select button presses there (only one client
// may); either way the daemon decides when the saver ends. A value that names no window is
// reported in one line on stderr, with status 1. SIGTERM, the daemon's way to stop a saver,
// ends the program at once with status 0, in its own window too.
//
// Ending: _exit() at once, without flushing: the server destroys the window when the connection
// goes, and nothing queued for it matters any more. Losing the display prints one line on
// stderr and ends with status 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "shared/dot_pixels.hpp"
#include "host/host.hpp"
#include "host/linux/poll_loop.hpp"
#include "shared/timer_schedule.hpp"
#include "host/x11/x11_dots.hpp"
#include "host/x11/x11_host.hpp"
#include "host/x11/x11_monitors.hpp"
#include "window/form1.hpp"

namespace zibel {
namespace {

using posix::Fail;
using posix::MonotonicNow;

[[noreturn]] void LostDisplay() { Fail("zibel: lost the connection to the X display\n"); }

int OnIoError(Display*) { LostDisplay(); }

// Protocol errors arrive long after the call that caused them; like any failing drawing they
// change nothing the program relies on, so they are dropped.
int OnProtocolError(Display*, XErrorEvent*) { return 0; }

// XSCREENSAVER_WINDOW: the id of the window a screen-saver daemon wants us to draw into, in
// hex (0x...) or decimal. 0 when the variable is unset or empty; a malformed value is fatal.
Window DaemonWindow() {
  const char* value = std::getenv("XSCREENSAVER_WINDOW");
  if (value == nullptr || *value == '\0') return 0;
  const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const char* digits = hex ? value + 2 : value;
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(digits, &end, hex ? 16 : 10);
  // Resource ids are 29 bits wide; 0 is None.
  if (end == digits || *end != '\0' || errno != 0 || *digits == '-' || *digits == '+' ||
      id == 0 || id > 0x1FFFFFFFUL) {
    Fail("zibel: XSCREENSAVER_WINDOW is not a window id\n");
  }
  return static_cast<Window>(id);
}

int g_trapped_error = Success;
int TrapError(Display*, XErrorEvent* event) {
  g_trapped_error = event->error_code;
  return 0;
}

// Selects the events we need on the daemon's window and reads its attributes. Only one client
// may select button presses on a window: when the daemon already has them, we do without.
// The errors here are the answers, so they are caught instead of dropped.
XWindowAttributes AttachToWindow(Display* display, Window window) {
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(TrapError);
  g_trapped_error = Success;
  XSelectInput(display, window, StructureNotifyMask | ButtonPressMask);
  XSync(display, False);
  if (g_trapped_error == BadAccess) {
    g_trapped_error = Success;
    XSelectInput(display, window, StructureNotifyMask);
  }
  // Selected before the size is read, so no later resize or destruction can be missed.
  XWindowAttributes attributes{};
  const Status found = XGetWindowAttributes(display, window, &attributes);
  XSetErrorHandler(previous);
  if (found == 0 || g_trapped_error != Success) {
    Fail("zibel: XSCREENSAVER_WINDOW names no window on this display\n");
  }
  if (attributes.c_class != InputOutput) {
    Fail("zibel: XSCREENSAVER_WINDOW names a window that cannot be drawn in\n");
  }
  return attributes;
}

// Turns a colour value into the pixel value of a TrueColor visual: each 8-bit component is
// scaled to its mask's width and shifted into place.
class PixelFormat {
 public:
  explicit PixelFormat(const Visual* visual, unsigned long black, unsigned long white)
      : true_color_(visual->c_class == TrueColor), black_(black), white_(white) {
    if (true_color_) {
      red_ = Channel(visual->red_mask);
      green_ = Channel(visual->green_mask);
      blue_ = Channel(visual->blue_mask);
    }
  }

  unsigned long Pixel(ColorValue color) const {
    const auto r = static_cast<unsigned long>(color & 0xFF);
    const auto g = static_cast<unsigned long>((color >> 8) & 0xFF);
    const auto b = static_cast<unsigned long>((color >> 16) & 0xFF);
    if (!true_color_) return color == 0 ? black_ : white_;
    return red_.Place(r) | green_.Place(g) | blue_.Place(b);
  }

 private:
  struct Channel {
    Channel() = default;
    explicit Channel(unsigned long mask)
        : shift(mask ? std::countr_zero(mask) : 0),
          max(mask ? (mask >> shift) : 0) {}
    unsigned long Place(unsigned long level) const {
      return ((level * max + 127) / 255) << shift;
    }
    int shift = 0;
    unsigned long max = 0;
  };

  bool true_color_;
  unsigned long black_, white_;
  Channel red_, green_, blue_;
};

enum AtomIndex {
  kWmProtocols,
  kWmDeleteWindow,
  kNetWmState,
  kNetWmStateFullscreen,
  kNetWmStateSkipTaskbar,
  kNetWmStateSkipPager,
  kNetWmFullscreenMonitors,
  kNetSupported,
  kNetWmName,
  kUtf8String,
  kMotifWmHints,
  kAtomCount
};
constexpr std::array<const char*, kAtomCount> kAtomNames{
    "WM_PROTOCOLS",          "WM_DELETE_WINDOW",          "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_FULLSCREEN_MONITORS", "_NET_SUPPORTED",
    "_NET_WM_NAME",          "UTF8_STRING",               "_MOTIF_WM_HINTS"};

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

// Where the saver's own window goes: a monitor, or the whole screen.
struct Placement {
  Area area;
  std::optional<std::uint64_t> monitor;  // its RandR name; nothing for the whole screen
  // Its place in the server's list of active monitors, which is the list Xinerama reports and
  // so the number _NET_WM_FULLSCREEN_MONITORS uses; -1 for the whole screen.
  int index = -1;
};

class X11Host final : public posix::PollLoop {
 public:
  // With `target`, the saver draws into that existing window (a daemon's) instead of its own.
  X11Host(Display* display, const FormDesign& design, const XWindowAttributes* target = nullptr,
          Window target_window = 0);

  bool Show() override;
  bool SetWindowState(std::int16_t state) override;
  std::optional<float> Width() override { return static_cast<float>(width_px_ * kTwipsPerPixel); }
  std::optional<float> Height() override { return static_cast<float>(height_px_ * kTwipsPerPixel); }
  bool SetForeColor(ColorValue color) override;
  std::optional<ColorValue> BackColor() override { return design_.back_color; }
  bool Line(float x1, float y1, float x2, float y2) override;

 private:
  void HandleEvent(const XEvent& event);
  // A change of the screen's size or of its monitors: the window follows once the queue is read.
  void LayoutEvent(const XEvent& event);
  // Handles the events Xlib holds; with `read`, first takes in what the server has sent,
  // without waiting and without flushing.
  void HandleQueuedEvents(bool read);

  // PollLoop
  void WaitAndRead(std::optional<Nanos> due) override { HandleQueuedEvents(WaitForWork(due)); }
  void ReadInput(bool read) override { HandleQueuedEvents(read); }
  // Flushes and waits until `due` or input. True when the socket has data.
  bool WaitForWork(std::optional<Nanos> due);
  // Sends the dots gathered since the last call, in the pen's present colour.
  void SendDots();
  std::optional<int> ToPixel(float twips) const;
  void CreateOwnWindow();
  void CreateGc();

  // Own window only: asks for the events that tell of a new monitor layout.
  void WatchLayout();
  // Where the window goes now: the monitor named `keep` while it is there (ChooseMonitor).
  Placement Place(std::optional<std::uint64_t> keep);
  std::optional<ScreenPoint> Pointer();
  // After a layout change: moves the window to where its monitor now is.
  void FollowMonitor();
  // The window's place on the screen as it is now, whoever put it there.
  std::optional<Area> WhereTheWindowIs();
  // Asks a window manager to put the window into full screen or take it out.
  void SendFullscreenState(bool on);
  // Names the window's monitor to a window manager that takes _NET_WM_FULLSCREEN_MONITORS.
  void SendFullscreenMonitors();
  bool WindowManagerSupports(Atom atom);

  Display* display_;
  const FormDesign& design_;
  const int screen_;
  const Window root_;
  Window window_ = 0;
  GC gc_ = nullptr;
  std::array<Atom, kAtomCount> atoms_{};
  PixelFormat pixels_;
  int width_px_, height_px_;
  bool foreign_ = false;  // drawing into a window that another client owns
  // X's 16-bit coordinates with room for the pen (x11_dots.hpp).
  const std::int32_t coordinate_limit_ = DotCoordinateLimit(design_.draw_width_px);

  // The own window's monitor. A window manager acts on _NET_WM_FULLSCREEN_MONITORS only for a
  // window it manages, so the monitor is named once the window is mapped, and again on a change.
  bool randr_ = false;  // RandR 1.5: the server lists monitors
  int randr_event_base_ = 0;
  int screen_width_px_, screen_height_px_;
  Placement placement_;
  bool layout_changed_ = false;
  bool mapped_ = false;

  // The segments drawn since the pen last changed colour, in pixels. Drawing one of them again
  // in the same colour cannot change a pixel, so it is not sent: every ring's sixth dot lands
  // on its first, and the eraser paints many in one colour.
  struct Segment {
    int x1, y1, x2, y2;
    bool operator==(const Segment&) const = default;
  };
  static constexpr std::size_t kRunCapacity = 64;
  std::array<Segment, kRunCapacity> run_{};
  std::size_t run_size_ = 0;
  unsigned long pen_pixel_ = 0;

  const std::array<std::vector<XRectangle>, 9> dot_shapes_ = DotShapes(design_.draw_width_px);
  std::array<XRectangle, 512> dots_{};
  std::size_t dots_size_ = 0;
};

X11Host::X11Host(Display* display, const FormDesign& design, const XWindowAttributes* target,
                 Window target_window)
    : PollLoop(design),
      display_(display),
      design_(design),
      screen_(target ? XScreenNumberOfScreen(target->screen) : DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      pixels_(target ? target->visual : DefaultVisual(display, screen_),
              BlackPixel(display, screen_), WhitePixel(display, screen_)),
      width_px_(target ? target->width : DisplayWidth(display, screen_)),
      height_px_(target ? target->height : DisplayHeight(display, screen_)),
      foreign_(target != nullptr),
      screen_width_px_(DisplayWidth(display, screen_)),
      screen_height_px_(DisplayHeight(display, screen_)) {
  if (foreign_) {
    window_ = target_window;
  } else {
    WatchLayout();
    placement_ = Place(std::nullopt);
    width_px_ = placement_.area.width;
    height_px_ = placement_.area.height;
    CreateOwnWindow();
  }
  CreateGc();
}

void X11Host::WatchLayout() {
  int error_base = 0, major = 0, minor = 0;
  randr_ = XRRQueryExtension(display_, &randr_event_base_, &error_base) &&
           XRRQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
  // Asked for before the first look at the layout, so no change after it can be missed. The
  // screen's own size, and monitors a client defines or deletes, come as the root's
  // ConfigureNotify; outputs switched, moved or given another mode as RandR's screen change.
  XSelectInput(display_, root_, StructureNotifyMask);
  if (randr_) XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
}

Placement X11Host::Place(std::optional<std::uint64_t> keep) {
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

std::optional<ScreenPoint> X11Host::Pointer() {
  Window root = 0, child = 0;
  int x = 0, y = 0, window_x = 0, window_y = 0;
  unsigned int buttons = 0;
  // False when the pointer is on another screen of the display.
  if (!XQueryPointer(display_, root_, &root, &child, &x, &y, &window_x, &window_y, &buttons)) {
    return std::nullopt;
  }
  return ScreenPoint{x, y};
}

void X11Host::FollowMonitor() {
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
  // taken out of full screen, moved and put back, it goes full screen where it now is. The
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

std::optional<Area> X11Host::WhereTheWindowIs() {
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth) ||
      !XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return Area{x, y, static_cast<int>(width), static_cast<int>(height)};
}

void X11Host::SendFullscreenState(bool on) {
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

void X11Host::SendFullscreenMonitors() {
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

bool X11Host::WindowManagerSupports(Atom atom) {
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

void X11Host::CreateOwnWindow() {
  // The window is created maximized: its monitor's size, at its place, so it covers that
  // monitor from the moment it is mapped even where no window manager acts on the hints below.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = pixels_.Pixel(design_.back_color);
  attributes.border_pixel = attributes.background_pixel;
  attributes.event_mask = ButtonPressMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, root_, placement_.area.x, placement_.area.y,
                          static_cast<unsigned>(width_px_), static_cast<unsigned>(height_px_), 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWBorderPixel | CWEventMask, &attributes);

  XInternAtoms(display_, const_cast<char**>(kAtomNames.data()), kAtomCount, False, atoms_.data());

  XStoreName(display_, window_, design_.caption);
  XChangeProperty(display_, window_, atoms_[kNetWmName], atoms_[kUtf8String], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(design_.caption),
                  static_cast<int>(std::strlen(design_.caption)));
  XClassHint class_hint{const_cast<char*>("zibel"), const_cast<char*>("Zibel")};
  XSetClassHint(display_, window_, &class_hint);
  XSetWMProtocols(display_, window_, &atoms_[kWmDeleteWindow], 1);

  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = placement_.area.x;
  size.y = placement_.area.y;
  size.width = width_px_;
  size.height = height_px_;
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

void X11Host::CreateGc() {
  XGCValues values{};
  values.function = GXcopy;
  pen_pixel_ = pixels_.Pixel(design_.back_color);
  values.foreground = pen_pixel_;
  values.line_width = design_.draw_width_px;
  values.line_style = LineSolid;
  values.cap_style = CapRound;
  values.join_style = JoinRound;
  values.graphics_exposures = False;
  gc_ = XCreateGC(display_, window_,
                  GCFunction | GCForeground | GCLineWidth | GCLineStyle | GCCapStyle |
                      GCJoinStyle | GCGraphicsExposures,
                  &values);
}

bool X11Host::WaitForWork(std::optional<Nanos> due) {
  SendDots();
  // XFlush also takes in whatever the server has sent by then; the socket would not show it.
  XFlush(display_);
  if (XEventsQueued(display_, QueuedAlready) > 0) return false;
  if (due && *due <= MonotonicNow()) return true;
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  const int ready = posix::PollUntil(fd, due);
  if (ready < 0 && errno != EINTR) LostDisplay();
  if (ready > 0 && (fd.revents & (POLLERR | POLLNVAL))) LostDisplay();
  // POLLHUP, with or without data, is left to the read: Xlib then reports the end itself.
  return ready != 0;
}

void X11Host::HandleQueuedEvents(bool read) {
  int pending = XEventsQueued(display_, read ? QueuedAfterReading : QueuedAlready);
  while (pending-- > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    HandleEvent(event);
  }
  // Once for all the events of one change: a layout change often comes as several.
  if (layout_changed_) FollowMonitor();
}

void X11Host::HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ButtonPress:
      if (event.xbutton.window == window_ && event.xbutton.button >= Button1 &&
          event.xbutton.button <= Button3) {
        program().Click();
      }
      break;
    case ConfigureNotify:
      if (event.xconfigure.window == window_) {
        width_px_ = event.xconfigure.width;
        height_px_ = event.xconfigure.height;
      } else if (!foreign_ && event.xconfigure.window == root_) {
        screen_width_px_ = event.xconfigure.width;
        screen_height_px_ = event.xconfigure.height;
        LayoutEvent(event);
      }
      break;
    case MapNotify:
      if (event.xmap.window == window_ && !foreign_) {
        mapped_ = true;
        SendFullscreenMonitors();
      }
      break;
    case UnmapNotify:
      if (event.xunmap.window == window_) mapped_ = false;
      break;
    case ClientMessage:
      // A close request is for the window's owner: in a daemon's window that is the daemon.
      if (!foreign_ && event.xclient.message_type == atoms_[kWmProtocols] &&
          event.xclient.format == 32 &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kWmDeleteWindow]) {
        EndProgram();
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) EndProgram();
      break;
    default:
      if (randr_ && event.type == randr_event_base_ + RRScreenChangeNotify) LayoutEvent(event);
      break;
  }
}

void X11Host::LayoutEvent(const XEvent& event) {
  // Keeps Xlib's idea of the screen's size in step, as RandR asks of every client.
  if (randr_) {
    XEvent copy = event;
    XRRUpdateConfiguration(&copy);
  }
  layout_changed_ = true;
}

bool X11Host::Show() {
  if (foreign_) {
    // The daemon's window is its own to map and stack; it is only made the saver's black.
    SendDots();
    XSetForeground(display_, gc_, pixels_.Pixel(design_.back_color));
    XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(width_px_),
                   static_cast<unsigned>(height_px_));
    XSetForeground(display_, gc_, pen_pixel_);
    run_size_ = 0;
    return true;
  }
  XMapRaised(display_, window_);
  return true;
}

bool X11Host::SetWindowState(std::int16_t state) {
  // Maximized is what the own window is from its creation (its monitor's size, full screen to
  // a window manager); a daemon's window has the size the daemon gave it.
  return state == kWindowStateMaximized;
}

bool X11Host::SetForeColor(ColorValue color) {
  if (!IsColorValue(color)) return false;
  const unsigned long pixel = pixels_.Pixel(color);
  if (pixel != pen_pixel_) {
    SendDots();
    // Xlib keeps the value and sends it with the next drawing request.
    XSetForeground(display_, gc_, pixel);
    pen_pixel_ = pixel;
    run_size_ = 0;
  }
  return true;
}

// Twips to the nearest pixel, halves to the even neighbour, as every host rounds (dot_pixels.hpp).
// X centres a round pen on the pixel a point names: an 11-pixel dot is 11 pixels across.
std::optional<int> X11Host::ToPixel(float twips) const {
  return TwipsToPixel(twips, kTwipsPerPixel, coordinate_limit_);
}

bool X11Host::Line(float x1, float y1, float x2, float y2) {
  std::optional<int> px1 = ToPixel(x1), py1 = ToPixel(y1), px2 = ToPixel(x2), py2 = ToPixel(y2);
  if (!px1 || !py1 || !px2 || !py2) return false;
  const Segment segment{*px1, *py1, *px2, *py2};
  for (std::size_t i = 0; i < run_size_; ++i) {
    if (run_[i] == segment) return true;
  }
  if (run_size_ < kRunCapacity) run_[run_size_++] = segment;
  const int dx = segment.x2 - segment.x1, dy = segment.y2 - segment.y1;
  const std::vector<XRectangle>* shape =
      std::abs(dx) <= 1 && std::abs(dy) <= 1 ? &dot_shapes_[(dy + 1) * 3 + dx + 1] : nullptr;
  if (shape == nullptr || shape->empty()) {
    SendDots();
    XDrawLine(display_, window_, gc_, segment.x1, segment.y1, segment.x2, segment.y2);
    return true;
  }
  if (dots_size_ + shape->size() > dots_.size()) SendDots();
  // Clamped points leave room for the pen, so the corners stay within X's 16-bit coordinates.
  for (const XRectangle& r : *shape) {
    dots_[dots_size_++] = {static_cast<short>(segment.x1 + r.x),
                           static_cast<short>(segment.y1 + r.y), r.width, r.height};
  }
  return true;
}

void X11Host::SendDots() {
  if (dots_size_ == 0) return;
  XFillRectangles(display_, window_, gc_, dots_.data(), static_cast<int>(dots_size_));
  dots_size_ = 0;
}

}  // namespace
}  // namespace zibel

namespace zibel {

void RunX11Host() {
  const Window daemon_window = DaemonWindow();
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnProtocolError);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("zibel: cannot open the X display (is DISPLAY set?)\n");
  std::optional<XWindowAttributes> target;
  if (daemon_window != 0) target = AttachToWindow(display, daemon_window);
  static X11Host host(display, Form1::kDesign, target ? &*target : nullptr, daemon_window);
  static Form1 form(host);
  host.Run(form);
}

}  // namespace zibel
