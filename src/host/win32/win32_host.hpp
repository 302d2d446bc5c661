// The Windows host: Form1's window, its GDI pen and its timers (win32_host.cpp opens with how it
// runs).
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

#include "contract/host.hpp"
#include "shared/timer_host.hpp"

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

class Win32Host final : public TimerHost {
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
  std::optional<float> Width() override;
  std::optional<float> Height() override;
  bool SetForeColor(ColorValue color) override;
  std::optional<ColorValue> BackColor() override;
  bool Line(float x1, float y1, float x2, float y2) override;
  [[noreturn]] void EndProgram() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  void CreateWakeTimer();
  void ReadDpi();
  bool PlaceWindow(UINT extra_flags);
  // Dispatches every message waiting in the queue; false once WM_QUIT has been seen.
  bool DispatchPending();

  // TimerHost
  Nanos Now() override;
  bool HandleInput() override { return DispatchPending(); }
  void RunTimer(TimerId id) override;
  void WaitForNextEvent();
  int ToPixels(float twips, unsigned dpi) const;

  HINSTANCE instance_;
  const FormDesign& design_;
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
  bool quit_ = false;
  int exit_code_ = 0;
};

}  // namespace zibel::win32
