// host.hpp — the one contract between Zibel and a platform.
//
// Flow of control:
//   entry point (main, WinMain, the page's start) → the host creates Form1 from Form1::kDesign
//   → the host delivers Load → the host's loop, until the program ends:
//       wait for input or the next due time → deliver what is due (TimerSchedule::RunDue)
//   and, when a handler asks for it, PumpEvents() (TimerSchedule::Pump) delivers pending input
//   and due ticks inside that call.
// The program is a set of handlers (ProgramHandlers, implemented by Form1). A host owns the
// window, the timers and the event loop, and calls those handlers one at a time on its only
// thread. The handlers call back into the host through HostServices. Nothing else crosses.
//
// What a new host provides: its window and its drawing (the operations of HostServices), its
// clock and its input. The timers, the event pump and the delivery loop are TimerHost's
// (shared/timer_host.hpp), which every real host derives from (the simulated one, which counts
// and logs every operation, drives the same schedule itself); a host that paints its own pixels
// paints a dot by shared/dot_pixels.hpp. The Linux hosts get their loop and their ending from
// posix/poll_loop.hpp.
//
// This header is the bottom of the house: the program (animation/, window/) and every host
// include it, and it includes nothing of either.
//
// Rules every host keeps:
//  - Only PumpEvents() runs handlers inside the call. Every other operation returns without
//    running one.
//  - An operation that fails returns false (or std::nullopt) and changes nothing. The program
//    treats that as a failing statement and moves on; a host never reports it to the user.
//  - EndProgram() does not return: no handler runs after it, also when it is called from a
//    handler nested inside PumpEvents(). The window goes away with the program.
//  - Sizes and drawing coordinates are single-precision twips (1/1440 inch) from the top-left
//    corner of the drawing area, x rightward, y downward. Intervals are milliseconds.
//  - A Line paints its pixels in the pen colour whatever they held, with a pen draw_width_px
//    pixels wide whose ends are round, so a very short segment paints a round dot.
//  - Timers follow TimerSchedule (shared/timer_schedule.hpp), which TimerHost keeps: fixed-rate,
//    no drift; giving a timer the Interval it already has does not restart its countdown; Timer1
//    goes first when both are due at the same instant; a timer's handler is never re-entered
//    through the pump; each pump delivers each timer at most once; after a stall (a suspended
//    process) all timers shift by the same amount instead of bursting.
#pragma once

#include <cstdint>
#include <optional>

namespace zibel {

// A colour value packs red + 256 * green + 65536 * blue, each 0..255. A pen colour outside that
// range is refused (SetForeColor fails).
using ColorValue = std::int32_t;
inline constexpr bool IsColorValue(ColorValue color) { return color >= 0 && color <= 0xFFFFFF; }

// Twips in a pixel at 96 dots per inch (1440 / 96): a logical pixel of every host that has them
// (an X pixel, a Wayland logical pixel, a CSS pixel, the simulated window's pixel).
inline constexpr double kTwipsPerPixel = 15;

enum class TimerId : int { Timer1 = 1, Timer2 = 2 };
inline constexpr int kTimerCount = 2;
inline constexpr int TimerIndex(TimerId id) { return static_cast<int>(id) - 1; }

// WindowState values the program uses.
inline constexpr std::int16_t kWindowStateMaximized = 2;

// Design properties a host needs to create Form1's window and timers. Form1 owns the values
// (Form1::kDesign); a host reads them once, when it creates the window.
struct TimerDesign {
  bool enabled;
  std::int32_t interval_ms;
};

struct FormDesign {
  const char* caption;        // window title; there is no title bar to show it
  ColorValue back_color;      // background colour; the eraser paints in it
  std::int16_t window_state;  // 2: covers the whole screen from the moment it is shown
  int draw_width_px;          // pen width in pixels
  bool show_in_taskbar;
  float left_twips, top_twips, width_twips, height_twips;  // normal (not maximized) placement
  TimerDesign timer1;         // the drawer's clock
  TimerDesign timer2;         // the eraser's clock
};

// Host operations the program calls.
class HostServices {
 public:
  virtual bool Show() = 0;
  virtual bool SetWindowState(std::int16_t state) = 0;
  // Handles every pending event, each handler running inside the call.
  virtual bool PumpEvents() = 0;

  // The window's current outer size.
  virtual std::optional<float> Width() = 0;
  virtual std::optional<float> Height() = 0;

  virtual bool SetForeColor(ColorValue color) = 0;
  virtual std::optional<ColorValue> BackColor() = 0;
  virtual bool Line(float x1, float y1, float x2, float y2) = 0;

  virtual bool SetTimerEnabled(TimerId timer, bool enabled) = 0;
  virtual std::optional<std::int32_t> TimerInterval(TimerId timer) = 0;
  // A negative Interval fails; 0 makes the timer idle.
  virtual bool SetTimerInterval(TimerId timer, std::int32_t interval_ms) = 0;

  [[noreturn]] virtual void EndProgram() = 0;

 protected:
  ~HostServices() = default;
};

// The program's handlers, called by the host.
class ProgramHandlers {
 public:
  virtual void Load() = 0;
  virtual void Click() = 0;
  virtual void Timer(TimerId timer) = 0;

 protected:
  ~ProgramHandlers() = default;
};

}  // namespace zibel
