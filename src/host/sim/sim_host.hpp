// The simulated host: headless, deterministic, in virtual time. It is what the tests and
// zibel-trace run the program on, so what it lets them look at (the op log, the framebuffer,
// the schedule, the pen, counts of calls) is public, though no other host has such a thing.
//
// Platform: none (pure C++). Limits: the framebuffer is capped at max_side_px per side; time
// is whole nanoseconds, scenarios use whole milliseconds. Dependencies: libpng for SavePng.
//
// A virtual clock drives the shared TimerSchedule and its delivery loop, as the real hosts'
// clocks do; handlers take zero virtual time unless a scenario says they are slow (overload),
// and a wake-up can come late (jitter). Scenario events (clicks, resizes, clock jumps) are
// queued at virtual times. At one instant, world changes (resize, jump) come first, then due
// timers (Timer1 before Timer2), then clicks, so a click queued at the instant of an eraser
// tick is handled by that tick's event pump. Any host operation can be made to fail.
// The framebuffer counts the segments of Timer1's m-th tick as live until Timer2's m-th tick
// has run: that is how it tells the trail from what the eraser left behind.
// Ending the program unwinds to Run() at once, also from inside a nested pump.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "contract/host.hpp"
#include "host/sim/sim_framebuffer.hpp"
#include "shared/timer_schedule.hpp"

namespace zibel {

enum class OpKind {
  kTick,  // delivered by the host, not called by the program
  kShow,
  kWindowState,
  kPump,
  kWidth,
  kHeight,
  kForeColor,
  kBackColor,
  kLine,
  kEnabled,
  kGetInterval,
  kSetInterval,
  kEnd,
};
inline constexpr int kOpKindCount = static_cast<int>(OpKind::kEnd) + 1;

// One host operation that changed something, in program order.
struct HostOp {
  OpKind kind;
  int timer = 0;          // kTick, kEnabled, kSetInterval
  std::int64_t value = 0; // ms for kTick and kSetInterval; colour; state; 0/1 for kEnabled
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // kLine
};

// The op log's line for an op, without the newline.
std::string FormatOp(const HostOp& op);

class SimHost final : public HostServices, private DeliveryHost {
 public:
  struct Options {
    float width_twips = 15360;
    float height_twips = 11520;
    std::int64_t overload_ms = 0;  // virtual time each handler takes
    std::int64_t jitter_ms = 0;    // each wake-up for a due tick late by 0..jitter_ms
    std::uint64_t seed = 1;
    int max_side_px = 4096;
    double twips_per_pixel = kTwipsPerPixel;  // 7.5 stands for a screen of scale 2
    bool framebuffer = true;
    // Return true to make the n-th call (from 1) of an operation fail.
    std::function<bool(OpKind, std::uint64_t)> fail;
    std::function<void(const HostOp&)> on_op;  // sees every op that changed something
  };

  struct Stats {
    std::uint64_t drawer_ticks = 0;
    std::uint64_t eraser_ticks = 0;
    // Drawer steps minus eraser steps after every tick once the eraser has ticked.
    std::optional<std::int64_t> trail_min, trail_max;
    std::uint64_t max_pump_depth = 0;
    bool ended = false;
  };

  SimHost(const FormDesign& design, Options options);

  void QueueClick(std::int64_t at_ms);
  void QueueResize(std::int64_t at_ms, float width_twips, float height_twips);
  void QueueSuspend(std::int64_t at_ms, std::int64_t by_ms);

  // Delivers Load (on the first call), then runs the event loop until the virtual clock would
  // pass until_ms or the program ends. May be called again to go on.
  void Run(ProgramHandlers& program, std::int64_t until_ms);

  std::int64_t NowMs() const { return now_ / kNanosPerMilli; }
  const Stats& stats() const { return stats_; }
  const SimFramebuffer& framebuffer() const { return framebuffer_; }
  const TimerSchedule& schedule() const { return schedule_; }
  ColorValue pen() const { return pen_; }
  std::uint64_t Calls(OpKind kind) const { return calls_[static_cast<int>(kind)]; }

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
  struct WorldEvent {
    Nanos at;
    enum { kResize, kSuspend } kind;
    float width, height;
    Nanos jump;
  };
  void QueueWorld(const WorldEvent& e);
  // Counts a call of the operation; false when the scenario makes this call fail.
  bool CountCallThatMayFail(OpKind kind);
  void Emit(const HostOp& op);
  void ApplyWorld();
  void DeliverClicks();
  // When the loop wakes for the earliest due tick: its due time, late by this wake-up's jitter.
  std::optional<Nanos> WakeTime();
  std::optional<Nanos> NextEventTime();

  // DeliveryHost
  Nanos Now() override { return now_; }
  bool HandleInput() override;
  void RunTimer(TimerId id) override;

  const FormDesign& design_;
  Options options_;
  ProgramHandlers* program_ = nullptr;
  bool loaded_ = false;
  Nanos now_ = 0;
  float width_, height_;
  ColorValue pen_ = 0;
  TimerSchedule schedule_;
  SimFramebuffer framebuffer_;
  std::vector<Nanos> clicks_;             // sorted by time
  std::vector<WorldEvent> world_;         // sorted by time
  std::size_t next_click_ = 0, next_world_ = 0;
  std::array<std::uint64_t, kOpKindCount> calls_{};
  std::mt19937_64 rng_;
  std::optional<Nanos> jitter_due_;  // the due time the wake-up's jitter was drawn for
  Nanos jitter_ = 0;
  std::uint64_t pump_depth_ = 0;
  std::optional<TimerId> delivering_;  // the innermost tick being delivered
  Stats stats_;
};

}  // namespace zibel
