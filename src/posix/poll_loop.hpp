// The loop of the saver's hosts on Linux (X11, Wayland), whose input comes on one connection:
// waiting on it until the next due time, the timers (TimerHost), and the two ways the program
// ends.
//
// Platform: Linux (POSIX). Dependencies: the POSIX runtime (runtime.hpp), the shared timer glue
// (shared/timer_host.hpp).
//
// How it runs: Run() delivers Load, then loops: the host waits for its connection until the next
// due time (WaitAndRead, with PollUntil doing the waiting) and handles what came; the shared
// schedule then delivers every tick due (TimerSchedule::RunDue). Between ticks of different due
// times, and in the event pump, the host's input is looked at again, but its connection is read
// again only when the last read is stale (kStaleInput): a read is a system call, a measurable
// share of a tick's cost, and within a millisecond of the last one it cannot hold a click that
// would otherwise wait.
#pragma once

#include <optional>

#include "contract/host.hpp"
#include "posix/runtime.hpp"
#include "shared/timer_host.hpp"

namespace zibel::posix {

// Ends the program at once with status 0 (a bench build prints its tick log first): nothing is
// flushed, the server or compositor takes the window away with the connection.
[[noreturn]] void EndProgram();

// The host's loop. A host derives from it and provides the drawing operations and its side of
// the loop (WaitAndRead, ReadInput).
class PollLoop : public TimerHost {
 public:
  [[noreturn]] void Run(ProgramHandlers& program);

  [[noreturn]] void EndProgram() final;

 protected:
  explicit PollLoop(const FormDesign& design) : TimerHost(design, MonotonicNow()) {}
  ~PollLoop() = default;

  // Sends what was drawn, waits on the connection until `due` (nothing: until it has something)
  // and handles what it brought.
  virtual void WaitAndRead(std::optional<Nanos> due) = 0;
  // Handles the input already taken in; with `read_connection`, first takes in what the
  // connection holds, without waiting.
  virtual void ReadInput(bool read_connection) = 0;

 private:
  static constexpr Nanos kStaleInput = kNanosPerMilli;

  // TimerHost
  Nanos Now() final { return MonotonicNow(); }
  bool HandleInput() final;
  // Bench builds record here what the tick log holds; others just deliver.
  void RunTimer(TimerId id) final;
  void OnTimerEnabled(TimerId timer, bool enabled, Nanos now) final;

  // When the connection was last read: the pump and the ticks after a wake-up need no read of
  // their own unless time has passed.
  Nanos connection_read_ = 0;
};

}  // namespace zibel::posix
