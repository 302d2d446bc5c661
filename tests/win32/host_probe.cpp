// host_probe: drives the Windows host with a program of its own and checks what only the real
// host can show: the window covers the monitor and reports its size in twips, the 11-pixel
// round pen overwrites pixels and the background colour erases them exactly, and the timers
// wake on time (40 ticks a second, each close to its due time) without re-entering a handler.
//
// With --avoid-high-resolution the host wakes as on systems without the high-resolution timer
// (a plain waitable timer with the system timer raised to 1 ms); with --expect-dpi N the
// system's DPI must be N, so sizes in twips and the pen's width in pixels are checked there.
//
// Platform: Windows or Wine with an X display. Prints one line per check and a closing
// "N passed, M failed" line; exits 1 if any check failed, 2 if the window could not be made.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/win32/win32_host.hpp"
#include "window/form1.hpp"

namespace {

using zibel::TimerId;
using zibel::win32::Win32Host;

int passed = 0, failed = 0;

void Check(bool ok, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::printf("%s: ", ok ? "ok" : "FAIL");
  std::vprintf(format, args);
  std::printf("\n");
  va_end(args);
  std::fflush(stdout);
  ++(ok ? passed : failed);
}

double Seconds() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Pixels of `color` in the square of side 2*half+1 around (cx, cy), with their bounding box.
struct Patch {
  int count = 0;
  int width = 0, height = 0;
  int other = 0;  // pixels neither `color` nor black
};

Patch Look(HWND window, int cx, int cy, int half, COLORREF color) {
  GdiFlush();
  HDC dc = GetDC(window);
  Patch p;
  int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
  for (int y = cy - half; y <= cy + half; ++y) {
    for (int x = cx - half; x <= cx + half; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      if (c == color) {
        ++p.count;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      } else if (c != RGB(0, 0, 0)) {
        ++p.other;
      }
    }
  }
  ReleaseDC(window, dc);
  if (p.count) {
    p.width = max_x - min_x + 1;
    p.height = max_y - min_y + 1;
  }
  return p;
}

class Probe final : public zibel::ProgramHandlers {
 public:
  explicit Probe(Win32Host& host) : host_(host) {}

  void Load() override {
    Check(host_.Show(), "Show");
    Check(host_.SetWindowState(zibel::kWindowStateMaximized), "SetWindowState(maximized)");
    Check(host_.PumpEvents(), "PumpEvents before any timer runs");
    CheckWindow();
    CheckPen();
    Check(!host_.SetTimerInterval(TimerId::Timer2, -1) && host_.TimerInterval(TimerId::Timer2) == 0,
          "a negative Interval is refused and changes nothing");
    Check(host_.TimerInterval(TimerId::Timer1) == 25, "Timer1's design Interval is 25 ms");
    enabled_at_ = Seconds();
    Check(host_.SetTimerEnabled(TimerId::Timer1, true), "Timer1 enabled");
  }

  void Click() override {}

  void Timer(TimerId id) override {
    if (id != TimerId::Timer1) return;
    if (in_timer1_) reentered_ = true;
    in_timer1_ = true;
    ticks_.push_back(Seconds());
    // A pump inside the handler must not deliver this timer again, even when it is due.
    if (ticks_.size() == 10) {
      Sleep(60);
      host_.PumpEvents();
    }
    in_timer1_ = false;
    if (ticks_.size() == kTicks) Finish();
  }

 private:
  static constexpr std::size_t kTicks = 121;

  void CheckWindow() {
    HWND w = host_.window();
    RECT r{};
    GetWindowRect(w, &r);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& m = mi.rcMonitor;
    Check(r.left == m.left && r.top == m.top && r.right == m.right && r.bottom == m.bottom,
          "window %ldx%ld%+ld%+ld covers the monitor %ldx%ld%+ld%+ld", r.right - r.left,
          r.bottom - r.top, r.left, r.top, m.right - m.left, m.bottom - m.top, m.left, m.top);
    Check(IsWindowVisible(w) && (GetWindowLongW(w, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME)) == 0,
          "visible, with no caption and no frame");
    LONG ex = GetWindowLongW(w, GWL_EXSTYLE);
    Check((ex & WS_EX_TOPMOST) && (ex & WS_EX_TOOLWINDOW) && !(ex & WS_EX_APPWINDOW),
          "topmost, no taskbar button");
    wchar_t title[32] = L"";
    GetWindowTextW(w, title, 32);
    Check(lstrcmpW(title, L"Form1") == 0, "title is Form1");

    const unsigned dpi_x = host_.dpi_x(), dpi_y = host_.dpi_y();
    const float want_w = static_cast<float>((r.right - r.left) * 1440.0 / dpi_x);
    const float want_h = static_cast<float>((r.bottom - r.top) * 1440.0 / dpi_y);
    auto width = host_.Width();
    auto height = host_.Height();
    Check(width && height && *width == want_w && *height == want_h,
          "Width x Height %g x %g twips at %u dpi (want %g x %g)", width.value_or(-1),
          height.value_or(-1), dpi_x, want_w, want_h);
    centre_x_ = (r.right - r.left) / 2;
    centre_y_ = (r.bottom - r.top) / 2;
    twips_per_px_x_ = 1440.0f / static_cast<float>(dpi_x);
    twips_per_px_y_ = 1440.0f / static_cast<float>(dpi_y);
  }

  // The dot the program draws: one twip up and left of the point to the point itself.
  bool Dot(int px, int py) {
    float x = static_cast<float>(px) * twips_per_px_x_, y = static_cast<float>(py) * twips_per_px_y_;
    return host_.Line(x - 1, y - 1, x, y);
  }

  void CheckPen() {
    HWND w = host_.window();
    const int cx = centre_x_, cy = centre_y_;
    const COLORREF blue = RGB(0x20, 0x60, 0xF0), green = RGB(0x10, 0xE0, 0x30);
    Check(host_.SetForeColor(static_cast<zibel::ColorValue>(blue)) && Dot(cx, cy), "draw a dot");
    Patch dot = Look(w, cx, cy, 15, blue);
    // An 11-pixel round dot: 11 across either way, about pi * 5.5^2 = 95 pixels.
    Check(dot.width == 11 && dot.height == 11 && dot.count >= 80 && dot.count <= 121 && dot.other == 0,
          "a sub-pixel segment paints a round dot %dx%d of %d pixels (%d of other colours)",
          dot.width, dot.height, dot.count, dot.other);
    Check(host_.SetForeColor(static_cast<zibel::ColorValue>(green)) && Dot(cx, cy), "redraw in green");
    Patch over = Look(w, cx, cy, 15, green);
    Check(over.count == dot.count && over.other == 0,
          "the pen overwrites: %d green pixels, %d of other colours", over.count, over.other);
    auto back = host_.BackColor();
    Check(back && *back == 0, "BackColor is black");
    Check(host_.SetForeColor(back.value_or(0)) && Dot(cx, cy), "erase in the background colour");
    Patch erased = Look(w, cx, cy, 15, RGB(0, 0, 0));
    Check(erased.count == 31 * 31, "erasing restores the background exactly (%d of %d black)",
          erased.count, 31 * 31);

    // A long horizontal segment is 11 pixels thick along its length.
    const int y = cy + 40;
    host_.SetForeColor(static_cast<zibel::ColorValue>(green));
    host_.Line(static_cast<float>(cx - 100) * twips_per_px_x_, static_cast<float>(y) * twips_per_px_y_,
               static_cast<float>(cx + 100) * twips_per_px_x_, static_cast<float>(y) * twips_per_px_y_);
    Patch column = Look(w, cx, y, 10, green);
    Check(column.height == 11, "a long segment is %d pixels thick", column.height);
    host_.SetForeColor(0);
    host_.Line(static_cast<float>(cx - 100) * twips_per_px_x_, static_cast<float>(y) * twips_per_px_y_,
               static_cast<float>(cx + 100) * twips_per_px_x_, static_cast<float>(y) * twips_per_px_y_);
    Check(Look(w, cx, y, 10, RGB(0, 0, 0)).count == 21 * 21, "and erases exactly");
  }

  void Finish() {
    Check(!reentered_, "Timer1's handler was never re-entered through the pump");
    // Tick k (from 0) is due 25 ms * (k + 1) after enabling, on a fixed-rate grid.
    std::vector<double> late;
    for (std::size_t k = 0; k < ticks_.size(); ++k) {
      late.push_back((ticks_[k] - enabled_at_) * 1000.0 - 25.0 * static_cast<double>(k + 1));
    }
    const double mean = (ticks_.back() - ticks_[20]) * 1000.0 / static_cast<double>(ticks_.size() - 21);
    Check(mean > 24.5 && mean < 25.5, "%zu ticks, %.3f ms apart on average", ticks_.size() - 21, mean);
    // After the stall at tick 10, lateness from tick 20 on shows how precisely the loop wakes.
    std::vector<double> settled(late.begin() + 20, late.end());
    std::sort(settled.begin(), settled.end());
    const double median = settled[settled.size() / 2];
    const double p90 = settled[settled.size() * 9 / 10];
    Check(median >= -0.5 && median < 4.0, "woken precisely: median lateness %.2f ms (90%%: %.2f ms)", median, p90);
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    ExitProcess(failed ? 1 : 0);
  }

  Win32Host& host_;
  int centre_x_ = 0, centre_y_ = 0;
  float twips_per_px_x_ = 15, twips_per_px_y_ = 15;
  double enabled_at_ = 0;
  std::vector<double> ticks_;
  bool in_timer1_ = false, reentered_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Win32Host host(GetModuleHandleW(nullptr), zibel::Form1::kDesign);
  bool avoid = false;
  unsigned expect_dpi = 0;
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpA(argv[i], "--avoid-high-resolution") == 0) {
      avoid = true;
    } else if (lstrcmpA(argv[i], "--expect-dpi") == 0 && i + 1 < argc) {
      expect_dpi = static_cast<unsigned>(std::atoi(argv[++i]));
    } else {
      std::printf("usage: host_probe [--avoid-high-resolution] [--expect-dpi N]\n");
      return 2;
    }
  }
  if (avoid) host.AvoidHighResolutionTimer();
  if (!host.Create()) {
    std::printf("FAIL: the window could not be created\n");
    return 2;
  }
  const zibel::win32::WakeSource source = host.wake_source();
  Check(avoid ? source == zibel::win32::WakeSource::kRaisedResolution
              : source == zibel::win32::WakeSource::kHighResolutionTimer ||
                    source == zibel::win32::WakeSource::kRaisedResolution,
        "wakes on: %s", zibel::win32::WakeSourceName(source));
  if (expect_dpi) {
    Check(host.dpi_x() == expect_dpi && host.dpi_y() == expect_dpi, "the host works at %ux%u dpi (want %u)",
          host.dpi_x(), host.dpi_y(), expect_dpi);
  }
  Probe probe(host);
  // Bounded: a probe whose timers never fire must not hang the run.
  SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) {
    std::printf("FAIL: timed out waiting for ticks\n");
    std::fflush(stdout);
    ExitProcess(3);
  });
  return host.Run(probe);
}
