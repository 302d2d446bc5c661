// The Linux hosts' shared loop (poll_loop.hpp).
#include "host/linux/poll_loop.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#ifdef ZIBEL_TICK_LOG
#include "host/linux/tick_log.hpp"
#endif

namespace zibel::posix {

Nanos MonotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanos{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int PollUntil(pollfd* fds, nfds_t count, std::optional<Nanos> due) {
  if (!due) return ppoll(fds, count, nullptr, nullptr);
  const Nanos wait = std::max<Nanos>(*due - MonotonicNow(), 0);
  const timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
  return ppoll(fds, count, &timeout, nullptr);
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

PollLoop::PollLoop(const FormDesign& design) : schedule_(design.timer1, design.timer2, MonotonicNow()) {}

void PollLoop::Run(ProgramHandlers& program) {
  program_ = &program;
  program.Load();
  for (;;) {
    WaitAndRead(schedule_.NextDue());
    connection_read_ = MonotonicNow();
    schedule_.RunDue(*this);
  }
}

bool PollLoop::HandleInput() {
  const Nanos now = MonotonicNow();
  const bool read = now - connection_read_ > kStaleInput;
  if (read) connection_read_ = now;
  ReadInput(read);
  return true;
}

void PollLoop::RunTimer(TimerId id) {
#ifdef ZIBEL_TICK_LOG
  tick_log::Delivered(id, schedule_.TakenDue(id), MonotonicNow());
#endif
  program_->Timer(id);
}

bool PollLoop::PumpEvents() {
  schedule_.Pump(*this);
  return true;
}

bool PollLoop::SetTimerEnabled(TimerId timer, bool enabled) {
  const Nanos now = MonotonicNow();
  schedule_.SetEnabled(timer, enabled, now);
#ifdef ZIBEL_TICK_LOG
  if (timer == TimerId::Timer1 && enabled) tick_log::Timer1Enabled(now);
#endif
  return true;
}

bool PollLoop::SetTimerInterval(TimerId timer, std::int32_t interval_ms) {
  return schedule_.SetInterval(timer, interval_ms, MonotonicNow());
}

void PollLoop::EndProgram() { posix::EndProgram(); }

}  // namespace zibel::posix
