// zibel: the saver as a native X11 program.
//
// Platform: Linux (POSIX) with an X11 server, through Xlib and the RandR extension (no toolkit).
// Limits: one window on one screen, either the saver's own, covering one monitor
// (own_window.hpp), or a screen-saver daemon's (daemon_window.hpp); colours are exact on
// TrueColor visuals only (pixel_format.hpp); drawing coordinates are clamped where X's 16-bit
// coordinates still hold the whole pen (x11_dots.hpp); WindowState 2 (maximized) is the only
// state it can be given.
// Dependencies: libX11, libXrandr, the C and C++ runtimes.
//
// How it runs: one thread, on the Linux hosts' loop (poll_loop.hpp), which waits in ppoll() on
// the X connection until the next due time, so it wakes once per due time and never spins.
// Drawing is gathered (all the dots of one colour go out as one PolyFillRectangle request) and
// flushed once per wake-up, just before waiting. No call a step makes waits for the server.
//
// Dots: every line the program draws is a dot, a segment at most a pixel long. Filling pixels
// costs the server less than its wide-line code does, so a dot is sent as the rectangles of the
// shared dot rule, which for odd pen widths are the server's own round pen pixel for pixel
// (x11_dots.hpp); even widths and longer lines go out as wide lines. The eraser repaints the
// same segments the same way, so it covers exactly the same pixels and restores the background.
//
// Input: a press of mouse button 1, 2 or 3 on the window is a click; wheel presses (buttons 4
// to 7) are ignored; keys and pointer motion are not even selected. Another client destroying
// the window, or a window manager's close request to the saver's own window, ends the program
// like a click, with status 0. The ring's centre follows the window's size as it arrives
// (ConfigureNotify), whoever changed it.
//
// Ending: _exit() at once, without flushing: the server destroys the window when the connection
// goes, and nothing queued for it matters then. Losing the display prints one line on stderr
// and ends with status 1.
#include <X11/Xlib.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "contract/host.hpp"
#include "posix/poll_loop.hpp"
#include "host/x11/daemon_window.hpp"
#include "host/x11/own_window.hpp"
#include "host/x11/pixel_format.hpp"
#include "host/x11/x11_dots.hpp"
#include "host/x11/x11_host.hpp"
#include "shared/dot_pixels.hpp"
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

class X11Host final : public posix::PollLoop {
 public:
  // With `daemon`, the saver draws into that window instead of its own.
  X11Host(Display* display, const FormDesign& design, const DaemonWindow* daemon);

  bool Show() override;
  bool SetWindowState(std::int16_t state) override;
  std::optional<float> Width() override { return static_cast<float>(width_px_ * kTwipsPerPixel); }
  std::optional<float> Height() override { return static_cast<float>(height_px_ * kTwipsPerPixel); }
  bool SetForeColor(ColorValue color) override;
  std::optional<ColorValue> BackColor() override { return design_.back_color; }
  bool Line(float x1, float y1, float x2, float y2) override;

 private:
  void HandleEvent(const XEvent& event);
  // Handles the events Xlib holds; with `read`, first takes in what the server has sent,
  // without waiting and without flushing.
  void HandleQueuedEvents(bool read);

  // PollLoop
  void WaitAndRead(std::optional<Nanos> due) override { HandleQueuedEvents(WaitForWork(due)); }
  void ReadInput(bool read_connection) override { HandleQueuedEvents(read_connection); }
  // Flushes and waits until `due` or input. True when the socket has data.
  bool WaitForWork(std::optional<Nanos> due);
  // Sends the dots gathered since the last call, in the pen's present colour.
  void SendDots();
  std::optional<int> ToPixel(float twips) const;
  void CreateGc();

  Display* display_;
  const FormDesign& design_;
  const int screen_;
  PixelFormat pixels_;
  std::optional<OwnWindow> own_window_;  // nothing in a daemon's window
  Window window_ = None;
  GC gc_ = nullptr;
  int width_px_ = 0, height_px_ = 0;
  // X's 16-bit coordinates with room for the pen (x11_dots.hpp).
  const std::int32_t coordinate_limit_ = DotCoordinateLimit(design_.draw_width_px);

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

  const std::array<std::vector<XRectangle>, kDotShapes> dot_shapes_ = DotShapes(design_.draw_width_px);
  std::array<XRectangle, 512> dots_{};
  std::size_t dots_size_ = 0;
};

X11Host::X11Host(Display* display, const FormDesign& design, const DaemonWindow* daemon)
    : PollLoop(design),
      display_(display),
      design_(design),
      screen_(daemon ? XScreenNumberOfScreen(daemon->attributes.screen) : DefaultScreen(display)),
      pixels_(daemon ? daemon->attributes.visual : DefaultVisual(display, screen_),
              BlackPixel(display, screen_), WhitePixel(display, screen_)) {
  if (daemon) {
    window_ = daemon->id;
    width_px_ = daemon->attributes.width;
    height_px_ = daemon->attributes.height;
  } else {
    own_window_.emplace(display_, screen_, design_.caption, pixels_.Pixel(design_.back_color));
    window_ = own_window_->id();
    width_px_ = own_window_->width();
    height_px_ = own_window_->height();
  }
  CreateGc();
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
  if (own_window_) own_window_->FollowLayout();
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
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) EndProgram();
      break;
  }
  // A close request is for the window's owner: in a daemon's window that is the daemon.
  if (own_window_ && own_window_->HandleEvent(event)) EndProgram();
}

bool X11Host::Show() {
  if (own_window_) {
    own_window_->Map();
    return true;
  }
  // The daemon's window is its own to map and stack; it is only made the saver's black.
  SendDots();
  XSetForeground(display_, gc_, pixels_.Pixel(design_.back_color));
  XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(width_px_),
                 static_cast<unsigned>(height_px_));
  XSetForeground(display_, gc_, pen_pixel_);
  run_size_ = 0;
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

// Twips to the nearest pixel, halves to the even neighbour, as the shared dot rule rounds
// (dot_pixels.hpp). X centres a round pen on the pixel a point names: an 11-pixel dot is 11
// pixels across.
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
  const std::optional<int> dot = DotShapeIndex(segment.x2 - segment.x1, segment.y2 - segment.y1);
  const std::vector<XRectangle>* shape = dot ? &dot_shapes_[static_cast<std::size_t>(*dot)] : nullptr;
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

void RunX11Host() {
  // Read before the display is opened: a bad value is the error to report, display or not.
  const Window daemon_window = DaemonWindowFromEnvironment();
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnProtocolError);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("zibel: cannot open the X display (is DISPLAY set?)\n");
  std::optional<DaemonWindow> daemon;
  if (daemon_window != None) daemon = AttachToDaemonWindow(display, daemon_window);
  static X11Host host(display, Form1::kDesign, daemon ? &*daemon : nullptr);
  static Form1 form(host);
  host.Run(form);
}

}  // namespace zibel
