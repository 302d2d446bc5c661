#include "shared/timer_schedule.hpp"

namespace zibel {

namespace {
constexpr std::array<TimerId, kTimerCount> kTieOrder{TimerId::Timer1, TimerId::Timer2};
}

TimerSchedule::TimerSchedule(TimerDesign timer1, TimerDesign timer2, Nanos now) {
  timers_[0].enabled = timer1.enabled;
  timers_[0].interval_ms = timer1.interval_ms < 0 ? 0 : timer1.interval_ms;
  timers_[1].enabled = timer2.enabled;
  timers_[1].interval_ms = timer2.interval_ms < 0 ? 0 : timer2.interval_ms;
  for (Timer& t : timers_) t.due = now + IntervalNanos(t);
}

void TimerSchedule::SetEnabled(TimerId id, bool enabled, Nanos now) {
  Timer& t = timer(id);
  if (t.enabled == enabled) return;
  t.enabled = enabled;
  if (enabled) t.due = CountdownStart(now) + IntervalNanos(t);
}

Nanos TimerSchedule::CountdownStart(Nanos now) const {
  return active_count_ > 0 ? timer(active_[active_count_ - 1]).taken_due : now;
}

void TimerSchedule::SetHandlerActive(TimerId id, bool active) {
  Timer& t = timer(id);
  if (t.handler_active == active) return;
  t.handler_active = active;
  if (active) {
    active_[active_count_++] = id;
  } else if (active_count_ > 0 && active_[active_count_ - 1] == id) {
    --active_count_;
  }
}

bool TimerSchedule::SetInterval(TimerId id, std::int32_t interval_ms, Nanos now) {
  if (interval_ms < 0) return false;
  Timer& t = timer(id);
  if (t.interval_ms == interval_ms) return true;  // the countdown goes on
  t.interval_ms = interval_ms;
  t.due = CountdownStart(now) + IntervalNanos(t);
  return true;
}

bool TimerSchedule::Running(TimerId id) const {
  const Timer& t = timer(id);
  return t.enabled && t.interval_ms > 0;
}

std::optional<Nanos> TimerSchedule::DueTime(TimerId id) const {
  if (!Running(id)) return std::nullopt;
  return timer(id).due;
}

std::optional<Nanos> TimerSchedule::NextDue() const {
  std::optional<Nanos> next;
  for (TimerId id : kTieOrder) {
    if (!Running(id) || HandlerActive(id)) continue;
    if (!next || timer(id).due < *next) next = timer(id).due;
  }
  return next;
}

Nanos TimerSchedule::Resync(Nanos now) {
  std::optional<Nanos> earliest;
  for (TimerId id : kTieOrder) {
    if (Running(id) && (!earliest || timer(id).due < *earliest)) earliest = timer(id).due;
  }
  if (!earliest || now - *earliest <= kMaxLag) return 0;
  Nanos shift = now - *earliest;
  for (TimerId id : kTieOrder) {
    if (Running(id)) timer(id).due += shift;
  }
  return shift;
}

std::optional<TimerId> TimerSchedule::TakeDue(Nanos now, std::array<bool, kTimerCount> skip) {
  std::optional<TimerId> chosen;
  for (TimerId id : kTieOrder) {
    const Timer& t = timer(id);
    if (!Running(id) || t.handler_active || skip[TimerIndex(id)] || t.due > now) continue;
    if (!chosen || t.due < timer(*chosen).due) chosen = id;
  }
  if (chosen) {
    Timer& t = timer(*chosen);
    t.taken_due = t.due;
    t.due += IntervalNanos(t);
  }
  return chosen;
}

void TimerSchedule::Deliver(DeliveryHost& host, TimerId id) {
  DeliveryScope scope(*this, id);
  host.RunTimer(id);
}

void TimerSchedule::RunDue(DeliveryHost& host) {
  const Nanos now = host.Now();
  Resync(now);
  std::optional<TimerId> id = TakeDue(now);
  while (id) {
    Deliver(host, *id);
    const std::optional<Nanos> next = NextDue();
    if (!next || *next > now) break;
    // Ticks due at one instant go together, as one wake-up would take them; input comes in
    // before a later instant is caught up.
    if (*next != TakenDue(*id) && !host.HandleInput()) break;
    id = TakeDue(now);
  }
}

void TimerSchedule::Pump(DeliveryHost& host) {
  std::array<bool, kTimerCount> delivered{};
  for (;;) {
    if (!host.HandleInput()) return;
    const Nanos now = host.Now();
    Resync(now);
    const std::optional<TimerId> id = TakeDue(now, delivered);
    if (!id) return;
    delivered[TimerIndex(*id)] = true;
    Deliver(host, *id);
  }
}

}  // namespace zibel
