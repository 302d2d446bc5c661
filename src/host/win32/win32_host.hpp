// The Windows host: Form1's window, its GDI pen and its timers, on the one window thread.
//
// Platform: Windows 7 or later, x86-64 (also runs under Wine). Newer calls (per-monitor DPI,
// high-resolution waitable timers) are looked up at run time, so the executable imports only
// KERNEL32, USER32, GDI32 and the C runtime. Limits: one window on the primary monitor; the
// pen is drawn in whole pixels, so sub-pixel positions round to the nearest pixel.
// Dependencies: the engine (host.hpp, timer_schedule.hpp).
//
// The window is a borderless, topmost popup with no taskbar button. "Maximized" is kept as the
// window's own state and realised by placing the window over the whole monitor, so it covers
// the screen from the moment it is shown whether or not a window manager honours maximizing.
// Drawing goes straight to the window's own DC: nothing redraws the dots, an uncovered area
// shows the background, and no buffer swap can flicker.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>

#include "host/host.hpp"
#include "shared/timer_schedule.hpp"

namespace zibel::win32 {

// How the loop wakes for the next timer.
enum class WakeSource {
  kHighResolutionTimer,  // a waitable timer created with the high-resolution flag
  kRaisedResolution,     // a plain waitable timer with the system timer raised to 1 ms
  kPlainTimer,           // a plain waitable timer at the system's default resolution
  kTimeout,              // no waitable timer at all: the wait's own millisecond timeout
};
// Its name, for the report of the host probe (tests/win32).
const char* WakeSourceName(WakeSource source);

class Win32Host final : public HostServices, private DeliveryHost {
 public:
  Win32Host(HINSTANCE instance, const FormDesign& design);
  ~Win32Host();
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  // Creates the window (hidden) and the timer machinery. False when the window cannot be made.
  bool Create();

  // Before Create(): wake as on systems that refuse the high-resolution timer, so that path can
  // be tested where the flag works.
  void AvoidHighResolutionTimer() { avoid_high_resolution_ = true; }

  // Delivers Load, then runs the event loop until the window is closed. Returns the exit code.
  // A click never comes back here: the program ends inside EndProgram.
  int Run(ProgramHandlers& program);

  // The program has no use for these: the host probe (tests/win32) holds the host's answers
  // against them (the window it looks at, how the loop wakes, the DPI sizes are worked out at).
  HWND window() const { return window_; }
  WakeSource wake_source() const { return wake_source_; }
  unsigned dpi_x() const { return dpi_x_; }
  unsigned dpi_y() const { return dpi_y_; }

  // HostServices
  bool Show() override;
  bool SetWindowState(std::int16_t state) override;
  bool PumpEvents() override;
  std::optional<float> Width() override;
  std::optional<float> Height() override;
  bool SetForeColor(ColorValue color) override;
  std::optional<ColorValue> BackColor() override;
  bool Line(float x1, float y1, float x2, float y2) override;
  bool SetTimerEnabled(TimerId timer, bool enabled) override;
  std::optional<std::int32_t> TimerInterval(TimerId timer) override;
  bool SetTimerInterval(TimerId timer, std::int32_t interval_ms) override;
  [[noreturn]] void EndProgram() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  void CreateWakeTimer();
  void ReadDpi();
  bool PlaceWindow(UINT extra_flags);
  // Dispatches every message waiting in the queue; false once WM_QUIT has been seen.
  bool DispatchPending();

  // DeliveryHost
  Nanos Now() override;
  bool HandleInput() override { return DispatchPending(); }
  void RunTimer(TimerId id) override;
  void WaitForNextEvent();
  int ToPixels(float twips, unsigned dpi) const;

  HINSTANCE instance_;
  const FormDesign& design_;
  ProgramHandlers* program_ = nullptr;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HPEN pen_ = nullptr;
  ColorValue pen_color_ = 0;
  std::int16_t window_state_;
  unsigned dpi_x_ = 96, dpi_y_ = 96;
  LARGE_INTEGER counter_frequency_{};
  HANDLE wake_timer_ = nullptr;
  WakeSource wake_source_ = WakeSource::kTimeout;
  UINT raised_period_ms_ = 0;
  bool avoid_high_resolution_ = false;
  TimerSchedule schedule_;
  bool quit_ = false;
  int exit_code_ = 0;
};

}  // namespace zibel::win32
