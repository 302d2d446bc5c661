// The saver's own window, where no daemon hands it one: its creation, what it asks of a window
// manager, and following its monitor.
//
// Platform: X11, through Xlib and RandR 1.5's list of monitors. Dependencies: libX11, libXrandr.
//
// The window covers one monitor, as a maximized window does on Windows: the one ChooseMonitor
// picks (x11_monitors.hpp), or the whole screen where the server lists no monitor (no RandR 1.5).
// It is created at that monitor's place and size, so it is right without a window manager, and
// asks a window manager for full screen (EWMH), no decorations and no taskbar entry, naming the
// monitor where the manager reads _NET_WM_FULLSCREEN_MONITORS. When the layout changes (RandR:
// an output switched off, moved or given another mode; a monitor defined or deleted by a
// client), the window moves to where its monitor is, or to the monitor the rule picks when its
// own is gone; it does not follow a new primary while its monitor is there.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <optional>

#include "host/x11/x11_monitors.hpp"

namespace zibel {

class OwnWindow {
 public:
  // Creates the window, not yet mapped, on `screen`, with `caption` as its title and `background`
  // as its background pixel, and asks for the events that tell of a new monitor layout.
  OwnWindow(Display* display, int screen, const char* caption, unsigned long background);
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  Window id() const { return window_; }
  // Its size when created; ConfigureNotify tells of every change after.
  int width() const { return placement_.area.width; }
  int height() const { return placement_.area.height; }

  void Map();
  // Takes in an event of the window or of the screen's layout. True for a window manager's
  // request to close the window.
  bool HandleEvent(const XEvent& event);
  // Once the events of a read are handled: after a layout change, moves the window to where its
  // monitor is. Once for all the events of one change, which often comes as several.
  void FollowLayout();

 private:
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Area&) const = default;
  };
  // Where the window goes: a monitor, or the whole screen.
  struct Placement {
    Area area;
    std::optional<std::uint64_t> monitor;  // its RandR name; nothing for the whole screen
    // Its place in the server's list of active monitors, which is the list Xinerama reports and
    // so the number _NET_WM_FULLSCREEN_MONITORS uses; -1 for the whole screen.
    int index = -1;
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
  static constexpr std::array<const char*, kAtomCount> kAtomNames{
      "WM_PROTOCOLS",          "WM_DELETE_WINDOW",          "_NET_WM_STATE",
      "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
      "_NET_WM_FULLSCREEN_MONITORS", "_NET_SUPPORTED",
      "_NET_WM_NAME",          "UTF8_STRING",               "_MOTIF_WM_HINTS"};

  // Asks for the events that tell of a new monitor layout.
  void WatchLayout();
  // A change of the screen's size or of its monitors: the window follows once the read is handled.
  void LayoutEvent(const XEvent& event);
  void Create(const char* caption, unsigned long background);
  // Where the window goes: the monitor named `keep` while it is there (ChooseMonitor).
  Placement Place(std::optional<std::uint64_t> keep);
  std::optional<ScreenPoint> Pointer();
  // The window's place on the screen as it is, whoever put it there.
  std::optional<Area> WhereTheWindowIs();
  // Asks a window manager to put the window into full screen or take it out.
  void SendFullscreenState(bool on);
  // Names the window's monitor to a window manager that takes _NET_WM_FULLSCREEN_MONITORS.
  void SendFullscreenMonitors();
  bool WindowManagerSupports(Atom atom);

  Display* display_;
  const Window root_;
  Window window_ = None;
  std::array<Atom, kAtomCount> atoms_{};
  bool randr_ = false;  // RandR 1.5: the server lists monitors
  int randr_event_base_ = 0;
  int screen_width_px_, screen_height_px_;
  Placement placement_;
  // A window manager acts on _NET_WM_FULLSCREEN_MONITORS only for a window it manages, so the
  // monitor is named once the window is mapped, and again on a change.
  bool mapped_ = false;
  bool layout_changed_ = false;
};

}  // namespace zibel
