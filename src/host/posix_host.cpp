// What the Linux hosts share (posix_host.hpp).
#include "host/posix_host.hpp"

#include <time.h>
#include <unistd.h>

#include <cstring>

#ifdef ZIBEL_TICK_LOG
#include "host/tick_log.hpp"
#endif

namespace zibel::posix {

Nanos MonotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanos{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void SetTimerEnabled(TimerSchedule& schedule, TimerId timer, bool enabled) {
  const Nanos now = MonotonicNow();
  schedule.SetEnabled(timer, enabled, now);
#ifdef ZIBEL_TICK_LOG
  if (timer == TimerId::Timer1 && enabled) tick_log::Timer1Enabled(now);
#endif
}

void Delivering([[maybe_unused]] const TimerSchedule& schedule, [[maybe_unused]] TimerId id) {
#ifdef ZIBEL_TICK_LOG
  tick_log::Delivered(id, schedule.TakenDue(id), MonotonicNow());
#endif
}

void EndProgram() {
#ifdef ZIBEL_TICK_LOG
  tick_log::Print(MonotonicNow());
#endif
  _exit(0);
}

void Fail(const char* line) {
  ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
  static_cast<void>(ignored);
  _exit(1);
}

}  // namespace zibel::posix
