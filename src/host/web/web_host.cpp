// The web host: Zibel in a browser page, compiled to WebAssembly.
//
// Platform: a browser with WebAssembly (page.js drives it); Emscripten builds it. Limits: one
// window, the page's canvas, whose size is the page's viewport; device pixels per side are
// capped at kMaxSide; devicePixelRatio outside 0.25..8 is taken as 1.
// Dependencies: the contract (contract/host.hpp), the shared timer glue and dot rule
// (shared/timer_host.hpp, shared/dot_pixels.hpp), Form1, Emscripten's runtime, and the page's
// functions zibel_page_show and zibel_page_end (page.js).
//
// How it runs: the page calls in, never the other way round. A wake-up (zibel_wake: the page's
// setTimeout for the next due time) runs the shared delivery loop against performance.now()
// and answers when to wake next. Drawing paints a dot's pixels (the shared rule, at 15 /
// devicePixelRatio twips a pixel) into a buffer of device pixels and notes the rectangles it
// changed; the page copies those rectangles to the canvas, at most once per animation frame. A
// page that is hidden is not woken at all: its next wake-up finds the timers a stall behind, and
// the shared schedule shifts them as it does for a suspended process, without a burst.
//
// Input: the page passes on a press of mouse button 1, 2 or 3 (or a touch) on the canvas as a
// click (zibel_click); keys and motion are not passed on. A change of the viewport's size or
// devicePixelRatio is the window's resize (zibel_resize).
//
// Ending: zibel_page_end throws out of the module, so not one more instruction of the program
// runs; the page drops the instance, leaves full screen and shows its start screen. The next
// start is a new instance, as a new process would be.
//
// zibel_render_at runs the same host on a virtual clock instead, as the simulated host does
// (handlers take no time, every tick at its due time), up to a given time: the frame it leaves
// is the simulated window's at that time, pixel for pixel.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "animation/exact.hpp"
#include "contract/host.hpp"
#include "host/web/pixel_buffer.hpp"
#include "shared/dot_pixels.hpp"
#include "shared/timer_host.hpp"
#include "window/form1.hpp"

// The page's side (page.js, passed in when the module is created).
EM_JS(void, zibel_page_show, (), { Module["zibelShow"](); });
EM_JS(void, zibel_page_end, (), { Module["zibelEnd"](); });

namespace zibel::web {
namespace {

constexpr std::int32_t kMaxSide = 8192;

// performance.now(): milliseconds since the page loaded, monotonic.
Nanos PageNow() { return ToInteger<Nanos>(emscripten_get_now() * 1e6).value_or(0); }

class WebHost final : public TimerHost {
 public:
  enum class Clock { kLive, kVirtual };

  WebHost(const FormDesign& design, Clock clock)
      : TimerHost(design, clock == Clock::kLive ? PageNow() : 0),
        design_(design),
        clock_(clock),
        pen_shape_(design.draw_width_px),
        pixels_(Rgba(design.back_color)) {}

  void SetViewport(double css_width, double css_height, double device_pixel_ratio);

  // Load, then what is due. Returns the next due time (see NextWake).
  double Start(ProgramHandlers& program) {
    DeliverLoad(program);
    return Wake();
  }
  double Wake() {
    HandleInput();
    RunDue();
    return NextWake();
  }
  void QueueClick() { ++clicks_; }
  // The virtual clock: Load at 0, then every tick at its due time up to `until`.
  void RunVirtual(ProgramHandlers& program, Nanos until);

  const PixelBuffer& pixels() const { return pixels_; }
  PixelBuffer& pixels() { return pixels_; }

  // HostServices
  bool Show() override;
  bool SetWindowState(std::int16_t state) override { return state == kWindowStateMaximized; }
  std::optional<float> Width() override { return width_twips_; }
  std::optional<float> Height() override { return height_twips_; }
  bool SetForeColor(ColorValue color) override;
  std::optional<ColorValue> BackColor() override { return design_.back_color; }
  bool Line(float x1, float y1, float x2, float y2) override;
  [[noreturn]] void EndProgram() override {
    zibel_page_end();
    __builtin_unreachable();
  }

 private:
  // TimerHost
  Nanos Now() override { return clock_ == Clock::kVirtual ? virtual_now_ : PageNow(); }
  bool HandleInput() override;

  // performance.now() milliseconds of the next due time; -1 when nothing is due.
  double NextWake() const;

  const FormDesign& design_;
  const Clock clock_;
  Nanos virtual_now_ = 0;
  PenShape pen_shape_;
  PixelBuffer pixels_;
  float width_twips_ = 0, height_twips_ = 0;
  double twips_per_pixel_ = kTwipsPerPixel;
  std::uint32_t pen_ = 0xFF000000u;
  int clicks_ = 0;
};

double WebHost::NextWake() const {
  const std::optional<Nanos> due = NextDue();
  return due ? static_cast<double>(*due) / 1e6 : -1;
}

void WebHost::SetViewport(double css_width, double css_height, double device_pixel_ratio) {
  if (!(device_pixel_ratio >= 0.25 && device_pixel_ratio <= 8)) device_pixel_ratio = 1;
  const double twips_per_pixel = kTwipsPerPixel / device_pixel_ratio;
  // Pixels of another size cannot be kept: the picture starts again in the background colour.
  if (twips_per_pixel != twips_per_pixel_) pixels_.Resize(0, 0);
  twips_per_pixel_ = twips_per_pixel;
  width_twips_ = static_cast<float>(css_width * kTwipsPerPixel);
  height_twips_ = static_cast<float>(css_height * kTwipsPerPixel);
  pixels_.Resize(SideInPixels(width_twips_, twips_per_pixel_, kMaxSide),
                 SideInPixels(height_twips_, twips_per_pixel_, kMaxSide));
}

bool WebHost::HandleInput() {
  while (clicks_ > 0) {
    --clicks_;
    program().Click();
  }
  return true;
}

bool WebHost::Show() {
  pixels_.MarkAllDirty();
  zibel_page_show();
  return true;
}

bool WebHost::SetForeColor(ColorValue color) {
  if (!IsColorValue(color)) return false;
  pen_ = Rgba(color);
  return true;
}

bool WebHost::Line(float x1, float y1, float x2, float y2) {
  const std::optional<PixelSegment> s = SegmentToPixels(x1, y1, x2, y2, twips_per_pixel_);
  if (!s) return false;
  pixels_.Paint(pen_shape_, *s, pen_);
  return true;
}

void WebHost::RunVirtual(ProgramHandlers& program, Nanos until) {
  DeliverLoad(program);
  for (std::optional<Nanos> due = NextDue(); due && *due <= until; due = NextDue()) {
    virtual_now_ = *due;
    RunDue();
  }
}

// One program per module instance: the page makes a new instance for every start.
struct Program {
  explicit Program(WebHost::Clock clock) : host(Form1::kDesign, clock), form(host) {}
  WebHost host;
  Form1 form;
};
std::optional<Program> g_program;

}  // namespace
}  // namespace zibel::web

using zibel::web::g_program;
using zibel::web::WebHost;

extern "C" {

// The live program on a viewport of css_width x css_height CSS pixels. Returns the
// performance.now() time to wake at next, -1 for none (as zibel_wake, zibel_click).
EMSCRIPTEN_KEEPALIVE double zibel_start(double css_width, double css_height, double device_pixel_ratio) {
  if (g_program) return -1;
  g_program.emplace(WebHost::Clock::kLive);
  g_program->host.SetViewport(css_width, css_height, device_pixel_ratio);
  return g_program->host.Start(g_program->form);
}

EMSCRIPTEN_KEEPALIVE double zibel_wake() { return g_program ? g_program->host.Wake() : -1; }

EMSCRIPTEN_KEEPALIVE double zibel_click() {
  if (!g_program) return -1;
  g_program->host.QueueClick();
  return g_program->host.Wake();
}

EMSCRIPTEN_KEEPALIVE void zibel_resize(double css_width, double css_height, double device_pixel_ratio) {
  if (g_program) g_program->host.SetViewport(css_width, css_height, device_pixel_ratio);
}

// The frame at virtual time at_ms (virtual clock, see above), for previews and tests.
EMSCRIPTEN_KEEPALIVE void zibel_render_at(double css_width, double css_height,
                                          double device_pixel_ratio, double at_ms) {
  if (g_program) return;
  g_program.emplace(WebHost::Clock::kVirtual);
  g_program->host.SetViewport(css_width, css_height, device_pixel_ratio);
  // The page keeps the time to what runs in a moment; whole int32 milliseconds keep the
  // nanoseconds in range whatever it passes.
  const zibel::Nanos until =
      std::max<zibel::Nanos>(zibel::ToInt32(at_ms).value_or(0), 0) * zibel::kNanosPerMilli;
  g_program->host.RunVirtual(g_program->form, until);
}

// The picture, for the page to copy: RGBA pixels, size, and the changed rectangles as
// {x, y, width, height} int32 quadruples.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* zibel_pixels() {
  return g_program ? g_program->host.pixels().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE std::int32_t zibel_width() { return g_program ? g_program->host.pixels().width() : 0; }
EMSCRIPTEN_KEEPALIVE std::int32_t zibel_height() { return g_program ? g_program->host.pixels().height() : 0; }
EMSCRIPTEN_KEEPALIVE std::int32_t zibel_dirty_count() {
  return g_program ? static_cast<std::int32_t>(g_program->host.pixels().dirty().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE const zibel::PixelRect* zibel_dirty_rects() {
  return g_program ? g_program->host.pixels().dirty().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE void zibel_presented() {
  if (g_program) g_program->host.pixels().ClearDirty();
}

}  // extern "C"
