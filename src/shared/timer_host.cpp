// The timer half of every real host (timer_host.hpp).
#include "shared/timer_host.hpp"

namespace zibel {

void TimerHost::DeliverLoad(ProgramHandlers& program) {
  program_ = &program;
  program.Load();
}

bool TimerHost::PumpEvents() {
  if (program_ == nullptr) return false;
  schedule_.Pump(*this);
  return true;
}

bool TimerHost::SetTimerEnabled(TimerId timer, bool enabled) {
  const Nanos now = Now();
  schedule_.SetEnabled(timer, enabled, now);
  OnTimerEnabled(timer, enabled, now);
  return true;
}

bool TimerHost::SetTimerInterval(TimerId timer, std::int32_t interval_ms) {
  return schedule_.SetInterval(timer, interval_ms, Now());
}

}  // namespace zibel
