// The timers' schedule, shared by every host. Platform-free: the host passes the clock in.
//
//  - An enabled timer with Interval > 0 falls due every Interval ms on a fixed-rate grid
//    (due += Interval at each delivery), so ticks never drift. Interval 0 delivers nothing.
//  - Enabling a timer, or giving it a new non-zero Interval, starts its countdown from now.
//    Inside a Timer handler "now" is the due time of the tick being handled, not the moment the
//    handler happens to run: the eraser, started by a drawer tick, then shares the drawer's grid
//    and the two fall due together, so a late or slow drawer tick cannot shift one walker's grid
//    against the other's (which would lengthen the trail by a tick).
//    Giving a timer the Interval it already has changes nothing: the drawer does that five times
//    per tick, and restarting would starve the eraser.
//  - Ties: Timer1 is delivered before Timer2 when both are due at the same instant.
//  - A timer whose handler is running is not delivered again (no re-entry through the pump).
//  - Late ticks are caught up while the lag stays under kMaxLag; past it (a suspended process,
//    a long stall) every running timer shifts forward by the same amount, so there is no burst
//    and both walkers keep the same count of ticks between them: the trail keeps its length.
//
// Delivery is the schedule's too, so that every host delivers alike: a host's event loop calls
// RunDue once per wake-up, after handling its input; its PumpEvents calls Pump. Both look at
// input between ticks of different due times, so a click is never kept waiting behind a
// catch-up, while ticks due together (the drawer's and the eraser's) still go out together.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "contract/host.hpp"
#include "shared/clock.hpp"

namespace zibel {

// What the delivery loop needs of a host.
class DeliveryHost {
 public:
  virtual Nanos Now() = 0;
  // Handles the input events that are pending (a click may end the program in here). False
  // when the host is closing down: nothing more is delivered then.
  virtual bool HandleInput() = 0;
  // Calls the program's Timer handler for `id`, with whatever the host does around it.
  virtual void RunTimer(TimerId id) = 0;

 protected:
  ~DeliveryHost() = default;
};

class TimerSchedule {
 public:
  static constexpr Nanos kMaxLag = 250 * kNanosPerMilli;

  TimerSchedule(TimerDesign timer1, TimerDesign timer2, Nanos now);

  std::int32_t Interval(TimerId id) const { return timer(id).interval_ms; }
  void SetEnabled(TimerId id, bool enabled, Nanos now);
  // Negative intervals are refused (false) and change nothing.
  bool SetInterval(TimerId id, std::int32_t interval_ms, Nanos now);

  // Earliest due time of the timers that may be delivered (running, handler not active).
  std::optional<Nanos> NextDue() const;

  // The state RunDue and Pump leave and the steps they are made of. No host calls them: they are
  // public so that each rule above can be tested on its own, without a host.
  bool Enabled(TimerId id) const { return timer(id).enabled; }
  std::optional<Nanos> DueTime(TimerId id) const;  // nothing for a timer that is not running
  // If the earliest due time lags `now` by more than kMaxLag, shifts every running timer so
  // that it falls due now. Returns the shift (0 when none).
  Nanos Resync(Nanos now);
  // The timer to deliver at `now`: due at or before now, handler not active, not in `skip`;
  // earliest first, Timer1 first on a tie. Moves its due time on by one Interval.
  std::optional<TimerId> TakeDue(Nanos now, std::array<bool, kTimerCount> skip = {});

  // The host's event loop, once per wake-up after its input: every tick due by now (read once),
  // earliest first, Timer1 first on a tie, late ones caught up (or shifted after a stall), with
  // the host's input handled before each later due instant.
  void RunDue(DeliveryHost& host);
  // The event pump: pending input, then what is due now, each timer at most once and never one
  // whose handler is running, input again after each tick. It never runs ahead of the clock.
  void Pump(DeliveryHost& host);

  // Marks the handler of the timer last taken by TakeDue as running (so it is not re-entered,
  // and countdowns started inside it count from its tick's due time), or as returned. Calls
  // nest like the handlers do. Use DeliveryScope.
  void SetHandlerActive(TimerId id, bool active);
  // The due time of the tick TakeDue last took for this timer.
  Nanos TakenDue(TimerId id) const { return timer(id).taken_due; }

 private:
  struct Timer {
    bool enabled = false;
    std::int32_t interval_ms = 0;
    Nanos due = 0;
    Nanos taken_due = 0;  // due time of the tick last taken
    bool handler_active = false;
  };
  bool Running(TimerId id) const;  // enabled with a non-zero Interval
  bool HandlerActive(TimerId id) const { return timer(id).handler_active; }
  // Runs the handler of a timer just taken, marked active for the time it runs.
  void Deliver(DeliveryHost& host, TimerId id);
  // Where a countdown started now begins: the innermost running tick's due time, else now.
  Nanos CountdownStart(Nanos now) const;
  Timer& timer(TimerId id) { return timers_[TimerIndex(id)]; }
  const Timer& timer(TimerId id) const { return timers_[TimerIndex(id)]; }
  static Nanos IntervalNanos(const Timer& t) { return Nanos{t.interval_ms} * kNanosPerMilli; }

  std::array<Timer, kTimerCount> timers_;
  std::array<TimerId, kTimerCount> active_{};  // running handlers, innermost last
  int active_count_ = 0;
};

// Keeps a timer's handler marked active for the scope of its delivery, also when the program
// ends by unwinding (the simulated host).
class DeliveryScope {
 public:
  DeliveryScope(TimerSchedule& schedule, TimerId id) : schedule_(schedule), id_(id) {
    schedule_.SetHandlerActive(id_, true);
  }
  ~DeliveryScope() { schedule_.SetHandlerActive(id_, false); }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;

 private:
  TimerSchedule& schedule_;
  TimerId id_;
};

}  // namespace zibel
