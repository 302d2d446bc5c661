// The Linux hosts' loop (poll_loop.hpp).
#include "posix/poll_loop.hpp"

#include <unistd.h>

#ifdef ZIBEL_TICK_LOG
#include "posix/tick_log.hpp"
#endif

namespace zibel::posix {

void EndProgram() {
#ifdef ZIBEL_TICK_LOG
  tick_log::Print(MonotonicNow());
#endif
  _exit(0);
}

void PollLoop::Run(ProgramHandlers& program) {
  DeliverLoad(program);
  for (;;) {
    WaitAndRead(NextDue());
    connection_read_ = MonotonicNow();
    RunDue();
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
  tick_log::Delivered(id, TakenDue(id), MonotonicNow());
#endif
  TimerHost::RunTimer(id);
}

void PollLoop::OnTimerEnabled([[maybe_unused]] TimerId timer, [[maybe_unused]] bool enabled,
                              [[maybe_unused]] Nanos now) {
#ifdef ZIBEL_TICK_LOG
  if (timer == TimerId::Timer1 && enabled) tick_log::Timer1Enabled(now);
#endif
}

void PollLoop::EndProgram() { posix::EndProgram(); }

}  // namespace zibel::posix
