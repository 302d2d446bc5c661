// The timer half of every real host, kept once: the timer operations and the event pump of
// HostServices over the shared schedule (timer_schedule.hpp), and the program whose handlers
// they deliver to. A host derives from it and provides the rest:
//  - its window and its drawing (the other operations of HostServices);
//  - its clock and its input (Now and HandleInput, DeliveryHost's, for the delivery loop);
//  - its loop, which delivers Load (DeliverLoad) and then, at each wake-up, what is due
//    (RunDue), waiting in between until NextDue().
// A host that does something around each tick (a flush, a record) overrides RunTimer and calls
// TimerHost's; OnTimerEnabled hears every timer switched on or off.
//
// Platform: none (pure C++). Dependencies: the contract (contract/host.hpp), the schedule.
#pragma once

#include <cstdint>
#include <optional>

#include "contract/host.hpp"
#include "shared/clock.hpp"
#include "shared/timer_schedule.hpp"

namespace zibel {

class TimerHost : public HostServices, private DeliveryHost {
 public:
  // Runs the pending input and the ticks due inside the call (TimerSchedule::Pump). Fails
  // before Load, when there is no program to deliver to.
  bool PumpEvents() final;
  std::optional<std::int32_t> TimerInterval(TimerId timer) final { return schedule_.Interval(timer); }
  bool SetTimerEnabled(TimerId timer, bool enabled) final;
  bool SetTimerInterval(TimerId timer, std::int32_t interval_ms) final;

 protected:
  // `now`: the host's clock as the host is made. Now() cannot be asked yet: the host deriving
  // from this is not made until this is.
  TimerHost(const FormDesign& design, Nanos now) : schedule_(design.timer1, design.timer2, now) {}
  ~TimerHost() = default;

  // The program's handlers from now on; its Load handler runs in here.
  void DeliverLoad(ProgramHandlers& program);
  // From DeliverLoad on: input may go to the program's handlers.
  bool loaded() const { return program_ != nullptr; }
  ProgramHandlers& program() { return *program_; }

  // Every tick due by now (TimerSchedule::RunDue): once per wake-up of the host's loop.
  void RunDue() { schedule_.RunDue(*this); }
  // When the loop must wake next; nothing while no timer runs.
  std::optional<Nanos> NextDue() const { return schedule_.NextDue(); }
  // The due time of the tick of `id` being delivered.
  Nanos TakenDue(TimerId id) const { return schedule_.TakenDue(id); }

  // DeliveryHost: the host's clock and input.
  Nanos Now() override = 0;
  bool HandleInput() override = 0;
  // Calls the program's Timer handler.
  void RunTimer(TimerId id) override { program_->Timer(id); }

  virtual void OnTimerEnabled(TimerId /*timer*/, bool /*enabled*/, Nanos /*now*/) {}

 private:
  TimerSchedule schedule_;
  ProgramHandlers* program_ = nullptr;
};

}  // namespace zibel
