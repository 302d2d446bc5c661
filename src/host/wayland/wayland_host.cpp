// zibel: the saver as a native Wayland client.
//
// Platform: Linux (POSIX) with a Wayland compositor. Protocols: wl_compositor, wl_shm (XRGB8888
// buffers), wl_seat, wl_output, and zwlr_layer_shell_v1 where it is offered, else xdg_wm_base
// (a full-screen toplevel); wp_viewporter with wp_fractional_scale_v1 where both are offered;
// zxdg_output_manager_v1 for the outputs' names where wl_output (before version 4) gives none.
// Limits: one surface, on the output named by ZIBEL_OUTPUT (zibel-idle names one for each of its
// savers; a name that matches no output is an error), else on the output the compositor picks
// (the maximized window covers one monitor); at most 16384 physical pixels a side
// (a larger configure gets a surface of that size); WindowState 2 (maximized) is the only state
// it can be given; keys are taken (layer shell) and ignored.
// Dependencies: libwayland-client, libwayland-cursor, the C and C++ runtimes; the protocol glue is
// generated at build time from Debian's wayland-protocols and from protocols/.
//
// This file holds the globals, the surface (its configures, its geometry, its frames) and the
// program's operations; beside it: the connection (connection.hpp), the surface's role
// (surface_role.hpp), the outputs (outputs.hpp), the buffers (buffer_pool.hpp), the seat
// (seat.hpp) and the rule for the scale and size (output_scale.hpp).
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
// host's and the simulated window's. Width and Height are the surface size in logical pixels
// times 15 twips, and a physical pixel is 15 / scale twips wide.
//
// Frames: what the ticks draw goes out at the end of the wake-up as one commit, with only the
// damaged rectangles reported (damage_buffer). At most one commit waits for its frame callback:
// until the compositor asks for the next frame (it asks for none while the output is off or the
// surface hidden) the ticks keep drawing, and all of it goes out with the next frame. A configure
// with a new size or scale gives new buffers in the background colour.
//
// Ending: _exit() at once. A click (seat.hpp), the compositor closing the surface (layer
// surface closed, toplevel close) or the output named by ZIBEL_OUTPUT going ends the program
// with status 0. Losing the compositor, a
// protocol error, or a compositor without what the saver needs prints one line on stderr and
// ends with status 1.
#include "host/wayland/wayland_host.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "contract/host.hpp"
#include "fractional-scale-v1-client.h"
#include "host/wayland/buffer_pool.hpp"
#include "host/wayland/connection.hpp"
#include "host/wayland/output_scale.hpp"
#include "host/wayland/outputs.hpp"
#include "host/wayland/seat.hpp"
#include "host/wayland/surface_role.hpp"
#include "posix/poll_loop.hpp"
#include "shared/dot_pixels.hpp"
#include "viewporter-client.h"
#include "window/form1.hpp"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace zibel {
namespace {

using posix::Fail;
using posix::MonotonicNow;
using wayland::Connection;
using wayland::kAnswerTimeout;
using wayland::kScaleUnit;

// Names the output to cover ("HDMI-A-1", as the compositor names it): what zibel-idle tells
// each of its savers, one per output. Unset or empty: the output the compositor picks.
constexpr const char* kOutputVariable = "ZIBEL_OUTPUT";

// The versions the host binds at most: what it uses of each, and no more.
constexpr std::uint32_t kCompositorVersion = 4;  // 3: buffer scale; 4: damage in buffer pixels
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kLayerShellVersion = 1;
constexpr std::uint32_t kWmBaseVersion = 1;
constexpr std::uint32_t kViewporterVersion = 1;
constexpr std::uint32_t kFractionalScaleVersion = 1;

std::uint32_t PixelOf(ColorValue color) {
  const auto c = static_cast<std::uint32_t>(color);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);  // XRGB8888 from R + 256 G + 65536 B
}

class WaylandHost final : public posix::PollLoop,
                          private wayland::ClickListener,
                          private wayland::OutputsListener,
                          private wayland::RoleListener {
 public:
  WaylandHost(wl_display* display, const FormDesign& design);

  bool Show() override;
  bool SetWindowState(std::int16_t state) override;
  std::optional<float> Width() override { return static_cast<float>(logical_.width * kTwipsPerPixel); }
  std::optional<float> Height() override { return static_cast<float>(logical_.height * kTwipsPerPixel); }
  bool SetForeColor(ColorValue color) override;
  std::optional<ColorValue> BackColor() override { return design_.back_color; }
  bool Line(float x1, float y1, float x2, float y2) override;

 private:
  // PollLoop
  void WaitAndRead(std::optional<Nanos> due) override;
  void ReadInput(bool read_connection) override;
  // ClickListener
  void Click() override { program().Click(); }
  // OutputsListener: what the outputs say may change the scale to draw at; the output the saver
  // was given gone, the saver goes with it, as when the compositor closes its surface.
  void OutputsChanged() override {
    if (own_output_ != nullptr && !outputs_.Has(own_output_)) EndProgram();
    Rescale();
  }
  // RoleListener
  void Configured(std::uint32_t width, std::uint32_t height) override;
  void Closed() override { EndProgram(); }

  // Start-up.
  void Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void CreateSurface();

  // Commits what was drawn if the compositor is ready for it.
  void Present();

  // Geometry: the scale to draw at, and the size and scale the buffers follow.
  void Rescale();
  std::int32_t DrawScale(const std::vector<wayland::OutputInfo>& infos) const;
  void SetGeometry(wayland::Size logical, std::int32_t scale);

  Connection connection_;
  const FormDesign& design_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  bool shm_xrgb_ = false;
  zwlr_layer_shell_v1* layer_shell_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
  std::optional<wayland::Seat> seat_;
  wayland::Outputs outputs_{static_cast<wayland::OutputsListener&>(*this)};

  wl_output* own_output_ = nullptr;  // the output named by kOutputVariable; null: none named
  wl_surface* surface_ = nullptr;
  std::unique_ptr<wayland::SurfaceRole> role_;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  std::int32_t fractional_scale_ = 0;  // the compositor's preferred scale, in 120ths; 0: none yet
  bool configured_ = false;

  wayland::Size logical_;
  std::int32_t scale_ = kScaleUnit;
  wayland::Size physical_;
  double twips_per_pixel_ = kTwipsPerPixel;

  std::optional<wayland::ShmBufferPool> pool_;  // made once wl_shm is bound
  wl_callback* frame_ = nullptr;  // the frame callback the last commit waits for
  bool shown_ = false;
  std::uint32_t pen_pixel_ = PixelOf(design_.back_color);
};

WaylandHost::WaylandHost(wl_display* display, const FormDesign& design)
    : PollLoop(design), connection_(display), design_(design) {
  static constexpr wl_registry_listener kRegistry{
      .global = [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version) {
        static_cast<WaylandHost*>(data)->Global(registry, name, interface, version);
      },
      .global_remove = [](void* data, wl_registry*, std::uint32_t name) {
        static_cast<WaylandHost*>(data)->outputs_.Remove(name);
      }};
  registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The globals, then what the bound ones tell at once (shm formats, output scales, the seat).
  for (int i = 0; i < 2; ++i) {
    connection_.Require(connection_.RoundTrip(MonotonicNow() + kAnswerTimeout),
                        "zibel: the Wayland compositor does not answer\n");
  }
  if (compositor_ == nullptr || shm_ == nullptr) {
    Fail("zibel: the Wayland compositor offers no wl_compositor or no wl_shm\n");
  }
  if (!shm_xrgb_) Fail("zibel: the Wayland compositor offers no XRGB8888 shared-memory buffers\n");
  if (layer_shell_ == nullptr && wm_base_ == nullptr) {
    Fail("zibel: the Wayland compositor offers neither zwlr_layer_shell_v1 nor xdg_wm_base\n");
  }
  if (const char* named = std::getenv(kOutputVariable); named != nullptr && *named != '\0') {
    own_output_ = outputs_.Named(named);
    if (own_output_ == nullptr) {
      posix::FailFormatted("zibel: %s names no output of the Wayland compositor: %.64s\n", kOutputVariable, named);
    }
  }
  pool_.emplace(shm_, PixelOf(design_.back_color), design_.draw_width_px);
  CreateSurface();
}

void WaylandHost::Global(wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
  auto bind = [&](const wl_interface* type, std::uint32_t highest) {
    return wl_registry_bind(registry, name, type, std::min(version, highest));
  };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, kCompositorVersion));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, kShmVersion));
    static constexpr wl_shm_listener kFormats{
        .format = [](void* data, wl_shm*, std::uint32_t format) {
          if (format == WL_SHM_FORMAT_XRGB8888) static_cast<WaylandHost*>(data)->shm_xrgb_ = true;
        }};
    wl_shm_add_listener(shm_, &kFormats, this);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_) {
    seat_.emplace(static_cast<wl_seat*>(bind(&wl_seat_interface, wayland::Seat::kVersion)),
                  static_cast<wayland::ClickListener&>(*this));
  } else if (outputs_.Offered(registry, name, interface, version)) {
    // an output, or what names them
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    layer_shell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, kLayerShellVersion));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, kWmBaseVersion));
    static constexpr xdg_wm_base_listener kPing{
        .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};
    xdg_wm_base_add_listener(wm_base_, &kPing, this);
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, kViewporterVersion));
  } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
    fractional_manager_ = static_cast<wp_fractional_scale_manager_v1*>(
        bind(&wp_fractional_scale_manager_v1_interface, kFractionalScaleVersion));
  }
}

// --- The surface -------------------------------------------------------------------------------

void WaylandHost::CreateSurface() {
  surface_ = wl_compositor_create_surface(compositor_);
  static constexpr wl_surface_listener kSurface{
      .enter = [](void* data, wl_surface*, wl_output* output) {
        static_cast<WaylandHost*>(data)->outputs_.SetEntered(output, true);
      },
      .leave = [](void* data, wl_surface*, wl_output* output) {
        static_cast<WaylandHost*>(data)->outputs_.SetEntered(output, false);
      }};
  wl_surface_add_listener(surface_, &kSurface, this);
  if (seat_) seat_->SetSurface(surface_);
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
    role_ = wayland::MakeLayerSurface(layer_shell_, surface_, own_output_, *this);
  } else {
    role_ = wayland::MakeFullScreenToplevel(wm_base_, surface_, own_output_, design_.caption, *this);
  }
  // The first commit has no buffer: the compositor answers it with the first configure.
  wl_surface_commit(surface_);
  connection_.Require(connection_.DispatchUntil([this] { return configured_; }, MonotonicNow() + kAnswerTimeout),
                      "zibel: the Wayland compositor did not configure the saver's surface\n");
  if (seat_) seat_->ShowCursor(compositor_, shm_);
}

void WaylandHost::Configured(std::uint32_t width, std::uint32_t height) {
  const wayland::Size design{static_cast<std::int32_t>(design_.width_twips / kTwipsPerPixel),
                             static_cast<std::int32_t>(design_.height_twips / kTwipsPerPixel)};
  const std::vector<wayland::OutputInfo> infos = outputs_.Infos();
  const wayland::Size size = wayland::ConfiguredSize(width, height, infos, design);
  configured_ = true;
  SetGeometry(size, DrawScale(infos));
}

std::int32_t WaylandHost::DrawScale(const std::vector<wayland::OutputInfo>& infos) const {
  return wayland::DrawScale({.outputs = infos,
                             .fractional_scale = fractional_scale_,
                             .viewport = viewport_ != nullptr,
                             .compositor_version = wl_compositor_get_version(compositor_)});
}

void WaylandHost::Rescale() {
  if (configured_) SetGeometry(logical_, DrawScale(outputs_.Infos()));
}

void WaylandHost::SetGeometry(wayland::Size logical, std::int32_t scale) {
  const wayland::Geometry geometry = wayland::SurfaceGeometry(logical, scale);
  if (geometry.logical == logical_ && scale == scale_ && geometry.physical == physical_) return;
  logical_ = geometry.logical;
  scale_ = scale;
  twips_per_pixel_ = kTwipsPerPixel * kScaleUnit / scale;
  physical_ = geometry.physical;
  if (seat_) seat_->SetScale(scale);
  // New buffers, in the background colour: the rings drawn so far are left behind, as a resized
  // window leaves them on X11.
  pool_->Resize(physical_.width, physical_.height);
  // Every pixel is opaque, which a compositor that culls what is hidden can use.
  wl_region* opaque = wl_compositor_create_region(compositor_);
  wl_region_add(opaque, 0, 0, logical_.width, logical_.height);
  wl_surface_set_opaque_region(surface_, opaque);
  wl_region_destroy(opaque);
  if (viewport_ != nullptr) {
    wp_viewport_set_destination(viewport_, logical_.width, logical_.height);
  } else if (wl_compositor_get_version(compositor_) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
    wl_surface_set_buffer_scale(surface_, scale / kScaleUnit);
  }
  if (shown_) pool_->DamageAll();
}

// --- Frames and the loop -----------------------------------------------------------------------

void WaylandHost::Present() {
  if (!shown_ || frame_ != nullptr) return;
  const std::optional<wayland::BufferPool::Frame> frame = pool_->NextFrame();
  if (!frame) return;
  wl_surface_attach(surface_, frame->buffer, 0, 0);
  if (wl_surface_get_version(surface_) < WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    // Damage in surface coordinates only: the whole surface.
    if (!frame->damage.empty()) wl_surface_damage(surface_, 0, 0, logical_.width, logical_.height);
  } else {
    for (const PixelRect& r : frame->damage) wl_surface_damage_buffer(surface_, r.x, r.y, r.width, r.height);
  }
  static constexpr wl_callback_listener kFrame{
      .done = [](void* data, wl_callback* callback, std::uint32_t) {
        wl_callback_destroy(callback);
        static_cast<WaylandHost*>(data)->frame_ = nullptr;
      }};
  frame_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_, &kFrame, this);
  wl_surface_commit(surface_);
  pool_->Committed();
}

void WaylandHost::WaitAndRead(std::optional<Nanos> due) {
  Present();
  // While a commit waits for its frame callback, what the compositor sends is left for the next
  // due time (see the top of the file).
  connection_.Dispatch(Connection::Wait{.until = due, .for_input = frame_ == nullptr || !due});
}

void WaylandHost::ReadInput(bool read_connection) {
  if (read_connection) {
    connection_.Dispatch(std::nullopt);
  } else {
    connection_.DispatchPending();
  }
}

// --- The program's operations ----------------------------------------------------------------

bool WaylandHost::Show() {
  if (!shown_) {
    shown_ = true;
    pool_->DamageAll();
  }
  return true;
}

bool WaylandHost::SetWindowState(std::int16_t state) {
  if (state != kWindowStateMaximized) return false;
  role_->KeepCovering();
  return true;
}

bool WaylandHost::SetForeColor(ColorValue color) {
  if (!IsColorValue(color)) return false;
  pen_pixel_ = PixelOf(color);
  return true;
}

bool WaylandHost::Line(float x1, float y1, float x2, float y2) {
  const std::optional<PixelSegment> segment = SegmentToPixels(x1, y1, x2, y2, twips_per_pixel_);
  return segment && pool_->Draw(*segment, pen_pixel_);
}

}  // namespace

wl_display* ConnectToCompositor() { return Connection::Connect(); }

void RunWaylandHost(wl_display* display) {
  WaylandHost host(display, Form1::kDesign);
  Form1 form(host);
  host.Run(form);
}

}  // namespace zibel
