// zibel: the saver as a native Wayland client.
//
// Platform: Linux (POSIX) with a Wayland compositor. Protocols: wl_compositor, wl_shm (XRGB8888
// buffers), wl_seat, wl_output, and zwlr_layer_shell_v1 where it is offered, else xdg_wm_base
// (a full-screen toplevel); wp_viewporter with wp_fractional_scale_v1 where both are offered.
// Limits: one surface, on the output the compositor picks; at most 16384 physical pixels a side
// (a larger configure gets a surface of that size); WindowState 2 (maximized) is the only state
// it can be given; keys are taken (layer shell) and ignored.
// Dependencies: libwayland-client, libwayland-cursor, the C and C++ runtimes; the protocol glue is
// generated at build time from Debian's wayland-protocols and from protocols/.
//
// How it runs: one thread. The loop waits in ppoll() on the compositor's socket with a timeout to
// the next due time on CLOCK_MONOTONIC, reads the socket once per wake-up and flushes once, just
// before waiting; the shared schedule delivers the ticks (timer_schedule.hpp), 25 ms apart
// whether or not the compositor asks for frames. While a commit waits for its frame callback the
// socket does not wake the loop (a hang-up does): the compositor's answers to every commit would
// double the wake-ups, and input then waits for the next tick, 25 ms at most. Nothing waits for
// the compositor once the saver runs: start-up waits (a second at most for each answer) for the
// globals and the first configure.
//
// Pixels: Zibel paints its own wl_shm buffers in the output's physical pixels, a dot being
// exactly the pixels of the shared dot rule (dot_pixels.hpp), so the picture equals the X11
// host's and the simulated window's. With an integer output scale the buffer has that scale;
// with wp_fractional_scale_v1 (and wp_viewporter) the buffer is the surface size times the
// preferred scale, rounded half away from zero as that protocol asks, shown at the surface size.
// Either way Width and Height are the surface size in logical pixels times 15 twips, and a
// physical pixel is 15 / scale twips wide.
//
// Frames: what the ticks draw goes into a buffer the compositor does not hold, and goes out at the
// end of the wake-up as one commit, with only the damaged rectangles reported (damage_buffer).
// At most one commit waits for its frame callback: until the compositor asks for the next frame
// (it asks for none while the output is off or the surface hidden) the ticks keep drawing into
// the same buffer, and all of it goes out with the next frame. Two buffers take turns; a buffer
// coming back from the compositor is brought up to date by copying only the rectangles drawn
// since it was last shown. While the compositor holds both (it gives the last one back when it
// has shown the next), the dots drawn wait in a queue, painted when one comes back; a third
// buffer, a whole frame to copy, is made only if that takes some 70 ticks, and freed when it
// comes back. A configure with a new size or scale gives new buffers in the background colour.
//
// Input: a press of the left, middle or right button, or a touch, on the surface is a click.
// Motion, the wheel and keys do nothing (the keyboard is not even asked for). The pointer keeps a
// cursor from the cursor theme (XCURSOR_THEME, XCURSOR_SIZE) over the surface.
//
// Ending: _exit() at once. The compositor closing the surface (layer surface closed, toplevel
// close) ends the program like a click, with status 0. Losing the compositor, a protocol error,
// or a compositor without what the saver needs prints one line on stderr and ends with status 1.
#include "host/wayland/wayland_host.hpp"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "fractional-scale-v1-client.h"
#include "shared/dot_pixels.hpp"
#include "host/host.hpp"
#include "host/linux/poll_loop.hpp"
#include "shared/timer_schedule.hpp"
#include "viewporter-client.h"
#include "window/form1.hpp"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace zibel {
namespace {

constexpr std::int32_t kScaleUnit = 120;  // scales are counted in 120ths, as wp_fractional_scale_v1 does
constexpr std::int32_t kMaxSide = 16384;  // physical pixels
constexpr Nanos kAnswerTimeout = 1'000 * kNanosPerMilli;

using posix::Fail;
using posix::MonotonicNow;

// libwayland reports a protocol error in a log line of its own: kept here, so that it becomes
// part of our one line instead of a second one.
char g_wayland_log[200];
void KeepWaylandLog(const char* format, va_list args) {
  std::vsnprintf(g_wayland_log, sizeof g_wayland_log, format, args);
  g_wayland_log[std::strcspn(g_wayland_log, "\n")] = '\0';
}

[[noreturn]] void LostCompositor(wl_display* display) {
  if (wl_display_get_error(display) == EPROTO && g_wayland_log[0] != '\0') {
    char line[300];
    std::snprintf(line, sizeof line, "zibel: the Wayland compositor ended the connection: %s\n",
                  g_wayland_log);
    Fail(line);
  }
  Fail("zibel: lost the connection to the Wayland compositor\n");
}

// Takes in what the compositor has sent, waiting at most until `deadline` (nothing: not at all)
// for something to arrive, and runs the handlers of what came. False when the connection failed.
bool ReadEvents(wl_display* display, std::optional<Nanos> deadline) {
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  if (deadline) {
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return false;
    }
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    const Nanos wait = std::max<Nanos>(*deadline - MonotonicNow(), 0);
    const timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
    if (ppoll(&fd, 1, &timeout, nullptr) <= 0) {
      wl_display_cancel_read(display);
      return wl_display_dispatch_pending(display) >= 0;
    }
  }
  // The socket does not block: with nothing to read this returns at once.
  if (wl_display_read_events(display) < 0) return false;
  return wl_display_dispatch_pending(display) >= 0;
}

// A round trip that gives up at `deadline`: nullopt when the time ran out, false when the
// connection failed.
std::optional<bool> RoundTrip(wl_display* display, Nanos deadline) {
  bool done = false;
  static constexpr wl_callback_listener kDone{
      .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* callback = wl_display_sync(display);
  wl_callback_add_listener(callback, &kDone, &done);
  std::optional<bool> answered = true;
  while (!done) {
    if (!ReadEvents(display, deadline)) {
      answered = false;
      break;
    }
    if (!done && MonotonicNow() >= deadline) {
      answered = std::nullopt;
      break;
    }
  }
  wl_callback_destroy(callback);
  return answered;
}

std::uint32_t PixelOf(ColorValue color) {
  const auto c = static_cast<std::uint32_t>(color);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);  // XRGB8888 from R + 256 G + 65536 B
}

// Rectangle lists, kept short but tight: a rectangle joins one whose union with it covers no
// more than the two do apart (a dot and the next step's, or a ring's repeated first dot), and past
// the limit the one it adds least area to. Each rectangle reported costs the compositor a pass
// of its own, while looser unions copy and repaint more pixels than were drawn: on headless sway
// (bench/wayland) 4 a frame cost sway least: about a quarter less than 8 or 2, half of 16.
constexpr std::size_t kMaxRects = 4;

std::int64_t Area(const PixelRect& r) { return std::int64_t{r.width} * r.height; }

void AddRect(std::vector<PixelRect>& list, const PixelRect& r) {
  for (PixelRect& d : list) {
    const PixelRect both = Bounds(d, r);
    if (Area(both) <= Area(d) + Area(r)) {
      d = both;
      return;
    }
  }
  if (list.size() < kMaxRects) {
    list.push_back(r);
    return;
  }
  auto growth = [&r](const PixelRect& d) { return Area(Bounds(d, r)) - Area(d); };
  PixelRect& best = *std::min_element(list.begin(), list.end(),
                                      [&](const PixelRect& a, const PixelRect& b) { return growth(a) < growth(b); });
  best = Bounds(best, r);
}

struct Output {
  wl_output* output;
  std::uint32_t name;
  std::int32_t scale = 1;
  std::int32_t mode_width = 0, mode_height = 0;  // physical pixels
  bool entered = false;                           // the surface is on it
};

// A dot to paint, in pixels, in its colour.
struct Dot {
  PixelSegment segment;
  std::uint32_t pixel;
};
// Dots drawn while the compositor holds both buffers wait for one to come back, up to about 70
// ticks' worth; past that a third buffer is made.
constexpr std::size_t kMaxQueued = 4096;

// One wl_shm buffer, mapped here too.
struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
  bool busy = false;  // the compositor holds it: not to be written
  bool blank = true;  // holds the background only
  // What was shown from other buffers since this one last was: to be copied in before drawing.
  std::vector<PixelRect> missing;
};

class WaylandHost final : public posix::PollLoop {
 public:
  WaylandHost(wl_display* display, const FormDesign& design);

  bool Show() override;
  bool SetWindowState(std::int16_t state) override;
  std::optional<float> Width() override {
    return static_cast<float>(logical_width_ * kTwipsPerPixel);
  }
  std::optional<float> Height() override {
    return static_cast<float>(logical_height_ * kTwipsPerPixel);
  }
  bool SetForeColor(ColorValue color) override;
  std::optional<ColorValue> BackColor() override { return design_.back_color; }
  bool Line(float x1, float y1, float x2, float y2) override;

 private:
  // PollLoop
  void WaitAndRead(std::optional<Nanos> due) override { WaitForWork(due); }
  void ReadInput(bool read) override;

  // Start-up.
  void Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void GlobalRemoved(std::uint32_t name);
  void CreateSurface();

  // Commits what was drawn if the compositor is ready for it, flushes, and waits for the next due
  // time or for the compositor to send something.
  void WaitForWork(std::optional<Nanos> due);
  void Present();
  void ReadOrFail(std::optional<Nanos> deadline) {
    if (!ReadEvents(display_, deadline)) LostCompositor(display_);
  }

  // Geometry: the size the compositor configured (0: ours to choose) and the scale to draw at.
  void Configure(std::uint32_t width, std::uint32_t height);
  void Rescale();
  std::int32_t PreferredScale() const;
  void SetGeometry(std::int32_t logical_width, std::int32_t logical_height, std::int32_t scale);

  // Buffers.
  // A buffer to draw into, up to date, with what was queued painted in; none while the
  // compositor holds every buffer there may be (a third only with `may_add`).
  Buffer* DrawingBuffer(bool may_add);
  Buffer* FreeBuffer(bool may_add);
  void Allocate(Buffer& b);
  void Free(Buffer& b);
  void FreeAll();
  void CopyFromFront(Buffer& b, const PixelRect& r);
  void Damage(const PixelRect& r);
  void Paint(Buffer& b, const Dot& dot);
  void Released(wl_buffer* buffer);

  // Input.
  void SeatCapabilities(std::uint32_t capabilities);
  void LoadCursor();
  void PointerEntered(std::uint32_t serial);
  void Button(std::uint32_t button, std::uint32_t state);

  Output* FindOutput(wl_output* output);

  wl_display* display_;
  const FormDesign& design_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::uint32_t compositor_version_ = 0;
  wl_shm* shm_ = nullptr;
  bool shm_xrgb_ = false;
  wl_seat* seat_ = nullptr;
  zwlr_layer_shell_v1* layer_shell_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
  std::vector<Output> outputs_;

  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  std::int32_t fractional_scale_ = 0;  // the compositor's preferred scale, in 120ths; 0: none yet
  bool configured_ = false;
  bool fullscreen_ = false;
  std::uint32_t toplevel_width_ = 0, toplevel_height_ = 0;  // of the configure being received
  bool toplevel_fullscreen_ = false;

  wl_pointer* pointer_ = nullptr;
  wl_touch* touch_ = nullptr;
  wl_cursor_theme* cursor_theme_ = nullptr;
  wl_surface* cursor_surface_ = nullptr;
  wl_cursor_image* cursor_image_ = nullptr;
  std::int32_t cursor_scale_ = 0;

  std::int32_t logical_width_ = 0, logical_height_ = 0;
  std::int32_t scale_ = kScaleUnit;
  std::int32_t width_px_ = 0, height_px_ = 0;
  double twips_per_pixel_ = kTwipsPerPixel;

  std::array<Buffer, 3> buffers_;
  Buffer* front_ = nullptr;  // last committed: everything shown so far
  Buffer* back_ = nullptr;   // being drawn into, up to date with front_
  std::vector<PixelRect> damage_;  // drawn into back_ since it was committed
  std::vector<Dot> queued_;        // drawn while no buffer was free, not painted yet
  wl_callback* frame_ = nullptr;   // the frame callback the last commit waits for
  bool shown_ = false;

  PenShape pen_{design_.draw_width_px};
  std::uint32_t pen_pixel_ = PixelOf(design_.back_color);
  const std::uint32_t background_ = PixelOf(design_.back_color);
};

constexpr auto kIgnore = [](auto...) {};

WaylandHost::WaylandHost(wl_display* display, const FormDesign& design)
    : PollLoop(design), display_(display), design_(design) {
  static constexpr wl_registry_listener kRegistry{
      .global = [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version) {
        static_cast<WaylandHost*>(data)->Global(registry, name, interface, version);
      },
      .global_remove = [](void* data, wl_registry*, std::uint32_t name) {
        static_cast<WaylandHost*>(data)->GlobalRemoved(name);
      }};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The globals, then what the bound ones tell at once (shm formats, output scales, the seat).
  for (int i = 0; i < 2; ++i) {
    std::optional<bool> answered = RoundTrip(display_, MonotonicNow() + kAnswerTimeout);
    if (!answered) Fail("zibel: the Wayland compositor does not answer\n");
    if (!*answered) LostCompositor(display_);
  }
  if (compositor_ == nullptr || shm_ == nullptr) {
    Fail("zibel: the Wayland compositor offers no wl_compositor or no wl_shm\n");
  }
  if (!shm_xrgb_) Fail("zibel: the Wayland compositor offers no XRGB8888 shared-memory buffers\n");
  if (layer_shell_ == nullptr && wm_base_ == nullptr) {
    Fail("zibel: the Wayland compositor offers neither zwlr_layer_shell_v1 nor xdg_wm_base\n");
  }
  CreateSurface();
}

void WaylandHost::Global(wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
  auto bind = [&](const wl_interface* type, std::uint32_t highest) {
    return wl_registry_bind(registry, name, type, std::min(version, highest));
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    compositor_version_ = std::min(version, 4u);
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    static constexpr wl_shm_listener kFormats{
        .format = [](void* data, wl_shm*, std::uint32_t format) {
          if (format == WL_SHM_FORMAT_XRGB8888) static_cast<WaylandHost*>(data)->shm_xrgb_ = true;
        }};
    wl_shm_add_listener(shm_, &kFormats, this);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    static constexpr wl_seat_listener kSeat{
        .capabilities = [](void* data, wl_seat*, std::uint32_t capabilities) {
          static_cast<WaylandHost*>(data)->SeatCapabilities(capabilities);
        },
        .name = kIgnore};
    wl_seat_add_listener(seat_, &kSeat, this);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    outputs_.push_back({output, name});
    static constexpr wl_output_listener kOutput{
        .geometry = kIgnore,
        .mode = [](void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                   std::int32_t height, std::int32_t) {
          Output* o = static_cast<WaylandHost*>(data)->FindOutput(output);
          if (o != nullptr && (flags & WL_OUTPUT_MODE_CURRENT)) {
            o->mode_width = width;
            o->mode_height = height;
          }
        },
        .done = [](void* data, wl_output*) { static_cast<WaylandHost*>(data)->Rescale(); },
        .scale = [](void* data, wl_output* output, std::int32_t factor) {
          Output* o = static_cast<WaylandHost*>(data)->FindOutput(output);
          if (o != nullptr) o->scale = std::clamp(factor, 1, 16);
        },
        .name = kIgnore,
        .description = kIgnore};
    wl_output_add_listener(output, &kOutput, this);
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    layer_shell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    static constexpr xdg_wm_base_listener kPing{
        .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};
    xdg_wm_base_add_listener(wm_base_, &kPing, this);
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
    fractional_manager_ = static_cast<wp_fractional_scale_manager_v1*>(
        bind(&wp_fractional_scale_manager_v1_interface, 1));
  }
}

void WaylandHost::GlobalRemoved(std::uint32_t name) {
  auto gone = std::find_if(outputs_.begin(), outputs_.end(), [name](const Output& o) { return o.name == name; });
  if (gone == outputs_.end()) return;
  wl_output_destroy(gone->output);
  outputs_.erase(gone);
  Rescale();
}

Output* WaylandHost::FindOutput(wl_output* output) {
  for (Output& o : outputs_) {
    if (o.output == output) return &o;
  }
  return nullptr;
}

void WaylandHost::CreateSurface() {
  surface_ = wl_compositor_create_surface(compositor_);
  static constexpr wl_surface_listener kSurface{
      .enter = [](void* data, wl_surface*, wl_output* output) {
        auto* host = static_cast<WaylandHost*>(data);
        if (Output* o = host->FindOutput(output)) o->entered = true;
        host->Rescale();
      },
      .leave = [](void* data, wl_surface*, wl_output* output) {
        auto* host = static_cast<WaylandHost*>(data);
        if (Output* o = host->FindOutput(output)) o->entered = false;
        host->Rescale();
      }};
  wl_surface_add_listener(surface_, &kSurface, this);
  if (viewporter_ != nullptr && fractional_manager_ != nullptr) {
    viewport_ = wp_viewporter_get_viewport(viewporter_, surface_);
    fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager_, surface_);
    static constexpr wp_fractional_scale_v1_listener kScale{
        .preferred_scale = [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
          auto* host = static_cast<WaylandHost*>(data);
          host->fractional_scale_ = static_cast<std::int32_t>(std::clamp<std::uint32_t>(scale, 1, 16 * kScaleUnit));
          host->Rescale();
        }};
    wp_fractional_scale_v1_add_listener(fractional_, &kScale, this);
  }

  if (layer_shell_ != nullptr) {
    // Over everything, the whole output, keys kept from the applications behind it.
    layer_surface_ = zwlr_layer_shell_v1_get_layer_surface(layer_shell_, surface_, nullptr,
                                                           ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zibel");
    static constexpr zwlr_layer_surface_v1_listener kLayer{
        .configure = [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                        std::uint32_t width, std::uint32_t height) {
          zwlr_layer_surface_v1_ack_configure(layer, serial);
          static_cast<WaylandHost*>(data)->Configure(width, height);
        },
        .closed = [](void* data, zwlr_layer_surface_v1*) { static_cast<WaylandHost*>(data)->EndProgram(); }};
    zwlr_layer_surface_v1_add_listener(layer_surface_, &kLayer, this);
    zwlr_layer_surface_v1_set_size(layer_surface_, 0, 0);
    zwlr_layer_surface_v1_set_anchor(layer_surface_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_surface_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_surface_,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  } else {
    xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
    static constexpr xdg_surface_listener kXdgSurface{
        .configure = [](void* data, xdg_surface* surface, std::uint32_t serial) {
          auto* host = static_cast<WaylandHost*>(data);
          xdg_surface_ack_configure(surface, serial);
          host->fullscreen_ = host->toplevel_fullscreen_;
          host->Configure(host->toplevel_width_, host->toplevel_height_);
        }};
    xdg_surface_add_listener(xdg_surface_, &kXdgSurface, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    static constexpr xdg_toplevel_listener kToplevel{
        .configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
          auto* host = static_cast<WaylandHost*>(data);
          host->toplevel_width_ = static_cast<std::uint32_t>(std::max(width, 0));
          host->toplevel_height_ = static_cast<std::uint32_t>(std::max(height, 0));
          host->toplevel_fullscreen_ = false;
          const auto* state = static_cast<const std::uint32_t*>(states->data);
          for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
            if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) host->toplevel_fullscreen_ = true;
          }
        },
        .close = [](void* data, xdg_toplevel*) { static_cast<WaylandHost*>(data)->EndProgram(); },
        .configure_bounds = kIgnore,
        .wm_capabilities = kIgnore};
    xdg_toplevel_add_listener(toplevel_, &kToplevel, this);
    xdg_toplevel_set_title(toplevel_, design_.caption);
    xdg_toplevel_set_app_id(toplevel_, "zibel");
    xdg_toplevel_set_fullscreen(toplevel_, nullptr);
  }
  // The first commit has no buffer: the compositor answers it with the first configure.
  wl_surface_commit(surface_);
  const Nanos deadline = MonotonicNow() + kAnswerTimeout;
  while (!configured_) {
    ReadOrFail(deadline);
    if (!configured_ && MonotonicNow() >= deadline) {
      Fail("zibel: the Wayland compositor did not configure the saver's surface\n");
    }
  }
  if (pointer_ != nullptr) LoadCursor();
}

void WaylandHost::Configure(std::uint32_t width, std::uint32_t height) {
  std::int32_t w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, kMaxSide));
  std::int32_t h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, kMaxSide));
  if (w == 0 || h == 0) {
    // Ours to choose: the output's size where one is known, else the window's design size.
    std::int32_t output_w = 0, output_h = 0;
    for (const Output& o : outputs_) {
      if (o.mode_width > 0 && o.mode_height > 0 && (o.entered || output_w == 0)) {
        output_w = o.mode_width / o.scale;
        output_h = o.mode_height / o.scale;
      }
    }
    if (output_w <= 0 || output_h <= 0) {
      output_w = static_cast<std::int32_t>(design_.width_twips / kTwipsPerPixel);
      output_h = static_cast<std::int32_t>(design_.height_twips / kTwipsPerPixel);
    }
    if (w == 0) w = output_w;
    if (h == 0) h = output_h;
  }
  configured_ = true;
  SetGeometry(w, h, PreferredScale());
}

std::int32_t WaylandHost::PreferredScale() const {
  if (viewport_ != nullptr && fractional_scale_ > 0) return fractional_scale_;
  if (viewport_ == nullptr && compositor_version_ < 3) return kScaleUnit;  // no buffer scale to give
  // The outputs the surface is on; before it is on one, the compositor is likely to pick one of
  // the outputs there are, and the largest scale of them is the one that loses no detail.
  std::int32_t entered = 0, any = 0;
  for (const Output& o : outputs_) {
    any = std::max(any, o.scale);
    if (o.entered) entered = std::max(entered, o.scale);
  }
  return kScaleUnit * std::max(entered > 0 ? entered : any, 1);
}

void WaylandHost::Rescale() {
  if (configured_) SetGeometry(logical_width_, logical_height_, PreferredScale());
}

void WaylandHost::SetGeometry(std::int32_t logical_width, std::int32_t logical_height, std::int32_t scale) {
  // A surface too large to paint is made as large as can be.
  logical_width = std::min(logical_width, kMaxSide * kScaleUnit / scale);
  logical_height = std::min(logical_height, kMaxSide * kScaleUnit / scale);
  // Physical size: integer scales exactly; fractional ones rounded half away from zero.
  auto physical = [scale](std::int32_t logical) {
    return static_cast<std::int32_t>((std::int64_t{logical} * scale + kScaleUnit / 2) / kScaleUnit);
  };
  const std::int32_t width_px = physical(logical_width), height_px = physical(logical_height);
  const bool same = logical_width == logical_width_ && logical_height == logical_height_ && scale == scale_;
  logical_width_ = logical_width;
  logical_height_ = logical_height;
  scale_ = scale;
  twips_per_pixel_ = kTwipsPerPixel * kScaleUnit / scale;
  if (same && width_px == width_px_ && height_px == height_px_) return;
  width_px_ = width_px;
  height_px_ = height_px;
  // New buffers, in the background colour: the rings drawn so far are left behind, as a resized
  // window leaves them on X11.
  FreeAll();
  // Every pixel is opaque, which a compositor that culls what is hidden can use (sway 1.7 was
  // measured no faster for it).
  wl_region* opaque = wl_compositor_create_region(compositor_);
  wl_region_add(opaque, 0, 0, logical_width, logical_height);
  wl_surface_set_opaque_region(surface_, opaque);
  wl_region_destroy(opaque);
  if (viewport_ != nullptr) {
    wp_viewport_set_destination(viewport_, logical_width, logical_height);
  } else if (compositor_version_ >= 3) {
    wl_surface_set_buffer_scale(surface_, scale / kScaleUnit);
  }
  if (shown_) Damage({0, 0, width_px_, height_px_});
}

// --- Buffers ---------------------------------------------------------------------------------

void WaylandHost::Allocate(Buffer& b) {
  const std::int32_t stride = width_px_ * 4;
  b.bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_px_);
  const int fd = memfd_create("zibel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(b.bytes)) != 0) {
    Fail("zibel: cannot make a shared-memory buffer for the surface\n");
  }
  // The compositor maps it too: it must not shrink under the compositor's reads.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  void* pixels = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) Fail("zibel: cannot map a shared-memory buffer for the surface\n");
  b.pixels = static_cast<std::uint32_t*>(pixels);
  // A fresh memfd reads as zeros, the XRGB8888 of black: only another colour is painted in.
  if (background_ != 0) std::fill_n(b.pixels, b.bytes / 4, background_);
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(b.bytes));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, width_px_, height_px_, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static constexpr wl_buffer_listener kRelease{
      .release = [](void* data, wl_buffer* buffer) { static_cast<WaylandHost*>(data)->Released(buffer); }};
  wl_buffer_add_listener(b.buffer, &kRelease, this);
  b.busy = false;
  b.blank = true;
  b.missing.clear();
}

void WaylandHost::Free(Buffer& b) {
  if (b.buffer == nullptr) return;
  // A buffer the compositor still shows may go: its storage stays as it is until the next commit.
  wl_buffer_destroy(b.buffer);
  munmap(b.pixels, b.bytes);
  b = Buffer{};
}

void WaylandHost::FreeAll() {
  for (Buffer& b : buffers_) Free(b);
  front_ = back_ = nullptr;
  damage_.clear();
  queued_.clear();  // dots of the old size, left behind with the old buffers
}

void WaylandHost::Released(wl_buffer* buffer) {
  auto found = std::find_if(buffers_.begin(), buffers_.end(), [buffer](const Buffer& x) { return x.buffer == buffer; });
  if (found == buffers_.end()) return;
  Buffer& b = *found;
  b.busy = false;
  // A third buffer exists only while the compositor held the other two.
  const auto allocated = std::count_if(buffers_.begin(), buffers_.end(),
                                       [](const Buffer& x) { return x.buffer != nullptr; });
  if (allocated > 2 && &b != front_ && &b != back_) Free(b);
}

void WaylandHost::CopyFromFront(Buffer& b, const PixelRect& r) {
  for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_px_) + static_cast<std::size_t>(r.x);
    std::memcpy(b.pixels + row, front_->pixels + row, static_cast<std::size_t>(r.width) * 4);
  }
}

Buffer* WaylandHost::FreeBuffer(bool may_add) {
  if (front_ != nullptr && !front_->busy) return front_;  // already holds everything
  for (Buffer& b : buffers_) {
    if (b.buffer != nullptr && !b.busy) {
      for (const PixelRect& r : b.missing) CopyFromFront(b, r);
      b.missing.clear();
      b.blank = b.blank && front_->blank;
      return &b;
    }
  }
  // Two buffers take turns; a third only when asked for, while the compositor holds both.
  const auto allocated = std::count_if(buffers_.begin(), buffers_.end(),
                                       [](const Buffer& x) { return x.buffer != nullptr; });
  if (allocated >= 2 && !may_add) return nullptr;
  for (Buffer& b : buffers_) {
    if (b.buffer == nullptr) {
      Allocate(b);
      // Copying a blank frame would only make every page of the new one resident.
      if (front_ != nullptr && !front_->blank) {
        std::memcpy(b.pixels, front_->pixels, b.bytes);
        b.blank = false;
      }
      return &b;
    }
  }
  return nullptr;
}

Buffer* WaylandHost::DrawingBuffer(bool may_add) {
  if (back_ == nullptr) back_ = FreeBuffer(may_add);
  if (back_ != nullptr && !queued_.empty()) {
    for (const Dot& dot : queued_) Paint(*back_, dot);
    queued_.clear();
  }
  return back_;
}

void WaylandHost::Paint(Buffer& b, const Dot& dot) {
  b.blank = false;
  const PixelRows rows{b.pixels, width_px_, height_px_};
  if (auto painted = PaintSegment(pen_, rows, dot.segment, dot.pixel)) Damage(*painted);
}

void WaylandHost::Damage(const PixelRect& r) { AddRect(damage_, r); }

void WaylandHost::Present() {
  if (!shown_ || frame_ != nullptr || (damage_.empty() && queued_.empty())) return;
  if (DrawingBuffer(false) == nullptr) return;
  Buffer& b = *back_;
  wl_surface_attach(surface_, b.buffer, 0, 0);
  for (const PixelRect& r : damage_) {
    if (compositor_version_ >= 4) {
      wl_surface_damage_buffer(surface_, r.x, r.y, r.width, r.height);
    } else {
      wl_surface_damage(surface_, 0, 0, logical_width_, logical_height_);
      break;
    }
  }
  static constexpr wl_callback_listener kFrame{
      .done = [](void* data, wl_callback* callback, std::uint32_t) {
        wl_callback_destroy(callback);
        static_cast<WaylandHost*>(data)->frame_ = nullptr;
      }};
  frame_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_, &kFrame, this);
  wl_surface_commit(surface_);
  b.busy = true;
  for (Buffer& other : buffers_) {
    if (other.buffer == nullptr || &other == &b) continue;
    for (const PixelRect& r : damage_) AddRect(other.missing, r);
  }
  front_ = &b;
  back_ = nullptr;
  damage_.clear();
}

// --- The loop ----------------------------------------------------------------------------------

void WaylandHost::WaitForWork(std::optional<Nanos> due) {
  Present();
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) LostCompositor(display_);
  }
  // A full socket (a compositor that is not reading) leaves the rest for the next wake-up.
  const bool flushed = wl_display_flush(display_) >= 0;
  if (!flushed && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    LostCompositor(display_);
  }
  // While a commit waits for its frame callback, what the compositor sends is left for the next
  // due time (see the top of the file). A hang-up or an error still wakes the loop at once: poll
  // reports them whatever it is asked.
  const bool wake_on_input = frame_ == nullptr || !due;
  pollfd fd{wl_display_get_fd(display_),
            static_cast<short>((wake_on_input ? POLLIN : 0) | (flushed ? 0 : POLLOUT)), 0};
  const int ready = posix::PollUntil(fd, due);
  if (ready < 0 && errno != EINTR) {
    wl_display_cancel_read(display_);
    LostCompositor(display_);
  }
  // Read at every wake-up: the socket does not block, and a hang-up reads as the end of the
  // connection and is reported as that.
  if (wl_display_read_events(display_) < 0) LostCompositor(display_);
  if (wl_display_dispatch_pending(display_) < 0) LostCompositor(display_);
}

void WaylandHost::ReadInput(bool read) {
  if (read) {
    ReadOrFail(std::nullopt);
  } else if (wl_display_dispatch_pending(display_) < 0) {
    LostCompositor(display_);
  }
}

// --- Input -------------------------------------------------------------------------------------

void WaylandHost::SeatCapabilities(std::uint32_t capabilities) {
  const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
  if (pointer && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(seat_);
    static constexpr wl_pointer_listener kPointer{
        .enter = [](void* data, wl_pointer*, std::uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
          static_cast<WaylandHost*>(data)->PointerEntered(serial);
        },
        .leave = kIgnore,
        .motion = kIgnore,
        .button = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                     std::uint32_t state) { static_cast<WaylandHost*>(data)->Button(button, state); },
        .axis = kIgnore,
        .frame = kIgnore,
        .axis_source = kIgnore,
        .axis_stop = kIgnore,
        .axis_discrete = kIgnore,
        .axis_value120 = kIgnore};
    wl_pointer_add_listener(pointer_, &kPointer, this);
    if (configured_) LoadCursor();  // at start-up, once the scale is known
  } else if (!pointer && pointer_ != nullptr) {
    wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
  }
  if (touch && touch_ == nullptr) {
    touch_ = wl_seat_get_touch(seat_);
    static constexpr wl_touch_listener kTouch{
        .down = [](void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface,
                   std::int32_t, wl_fixed_t, wl_fixed_t) {
          auto* host = static_cast<WaylandHost*>(data);
          if (surface == host->surface_) host->program().Click();
        },
        .up = kIgnore,
        .motion = kIgnore,
        .frame = kIgnore,
        .cancel = kIgnore,
        .shape = kIgnore,
        .orientation = kIgnore};
    wl_touch_add_listener(touch_, &kTouch, this);
  } else if (!touch && touch_ != nullptr) {
    wl_touch_destroy(touch_);
    touch_ = nullptr;
  }
}

void WaylandHost::Button(std::uint32_t button, std::uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED &&
      (button == BTN_LEFT || button == BTN_MIDDLE || button == BTN_RIGHT)) {
    program().Click();
  }
}

// The saver hides nothing: over its surface the pointer shows the theme's arrow, in the
// surface's scale rounded up. Reading a theme takes tens of milliseconds (every cursor in it is
// read), so it is read when the seat gets a pointer, at start-up in a desktop session, rather
// than when the pointer first enters, which would hold back the ticks then.
void WaylandHost::LoadCursor() {
  const std::int32_t scale = (scale_ + kScaleUnit - 1) / kScaleUnit;
  if (cursor_theme_ != nullptr && scale == cursor_scale_) return;
  if (cursor_theme_ != nullptr) wl_cursor_theme_destroy(cursor_theme_);
  int size = 24;
  if (const char* text = std::getenv("XCURSOR_SIZE")) {
    const long asked = std::strtol(text, nullptr, 10);
    if (asked >= 8 && asked <= 256) size = static_cast<int>(asked);
  }
  cursor_theme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, shm_);
  cursor_scale_ = scale;
  cursor_image_ = nullptr;
  if (cursor_theme_ == nullptr) return;
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursor_theme_, "left_ptr");
  if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(cursor_theme_, "default");
  if (cursor == nullptr || cursor->image_count == 0) return;
  cursor_image_ = cursor->images[0];
  if (cursor_surface_ == nullptr) cursor_surface_ = wl_compositor_create_surface(compositor_);
  if (compositor_version_ >= 3) wl_surface_set_buffer_scale(cursor_surface_, scale);
  wl_surface_attach(cursor_surface_, wl_cursor_image_get_buffer(cursor_image_), 0, 0);
  wl_surface_damage(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursor_surface_);
}

void WaylandHost::PointerEntered(std::uint32_t serial) {
  LoadCursor();  // again only if the scale changed
  if (cursor_image_ == nullptr) return;
  wl_pointer_set_cursor(pointer_, serial, cursor_surface_,
                        static_cast<std::int32_t>(cursor_image_->hotspot_x) / cursor_scale_,
                        static_cast<std::int32_t>(cursor_image_->hotspot_y) / cursor_scale_);
}

// --- The program's operations ----------------------------------------------------------------

bool WaylandHost::Show() {
  if (!shown_) {
    shown_ = true;
    Damage({0, 0, width_px_, height_px_});
  }
  return true;
}

bool WaylandHost::SetWindowState(std::int16_t state) {
  if (state != kWindowStateMaximized) return false;
  // A layer surface covers its output by its anchors; a toplevel asks again if something took it
  // out of full screen.
  if (toplevel_ != nullptr && !fullscreen_) xdg_toplevel_set_fullscreen(toplevel_, nullptr);
  return true;
}

bool WaylandHost::SetForeColor(ColorValue color) {
  if (!IsColorValue(color)) return false;
  pen_pixel_ = PixelOf(color);
  return true;
}

bool WaylandHost::Line(float x1, float y1, float x2, float y2) {
  const std::optional<PixelSegment> segment = SegmentToPixels(x1, y1, x2, y2, twips_per_pixel_);
  if (!segment) return false;
  const Dot dot{*segment, pen_pixel_};
  if (Buffer* b = DrawingBuffer(queued_.size() >= kMaxQueued)) {
    Paint(*b, dot);
  } else if (queued_.size() < kMaxQueued) {
    queued_.push_back(dot);
  } else {
    return false;  // three buffers held for 70 ticks: this dot is lost, like a failing call
  }
  return true;
}

}  // namespace

wl_display* ConnectToCompositor() {
  wl_log_set_handler_client(KeepWaylandLog);
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  if (RoundTrip(display, MonotonicNow() + kAnswerTimeout) != std::optional<bool>(true)) {
    wl_display_disconnect(display);
    return nullptr;
  }
  return display;
}

void RunWaylandHost(wl_display* display) {
  static WaylandHost host(display, Form1::kDesign);
  static Form1 form(host);
  host.Run(form);
}

}  // namespace zibel
