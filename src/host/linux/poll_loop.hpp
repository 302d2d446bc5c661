// What the X11 and Wayland hosts share: the event loop of a host whose input comes on one
// connection, the timers it runs on the shared schedule, and the two ways the program ends.
//
// Platform: Linux (POSIX). Dependencies: the C runtime.
//
// How it runs: Run() delivers Load, then loops: the host waits for its connection until the next
// due time (WaitAndRead, with PollUntil doing the waiting) and handles what came; the shared
// schedule then delivers every tick due (TimerSchedule::RunDue). Between ticks of different due
// times, and in the event pump, the host's input is looked at again, but its connection is read
// again only when the last read is stale (kStaleInput): a read is a system call, a measurable
// share of a tick's cost, and within a millisecond of the last one it cannot hold a click that
// would otherwise wait.
#pragma once

#include <poll.h>

#include <cstdint>
#include <optional>

#include "host/host.hpp"
#include "shared/timer_schedule.hpp"

namespace zibel::posix {

Nanos MonotonicNow();

// ppoll() on `count` descriptors until `due` on CLOCK_MONOTONIC (nothing: no time limit; a time
// already past: a look without waiting). Returns what ppoll returns.
int PollUntil(pollfd* fds, nfds_t count, std::optional<Nanos> due);
inline int PollUntil(pollfd& fd, std::optional<Nanos> due) { return PollUntil(&fd, 1, due); }

// Ends the program at once with status 0 (a bench build prints its tick log first): nothing is
// flushed, the server or compositor takes the window away with the connection.
[[noreturn]] void EndProgram();
// Ends it at once with status 1, after one line on stderr.
[[noreturn]] void Fail(const char* line);

// The host's loop and timers. A host derives from it and provides the drawing operations and its
// side of the loop (WaitAndRead, ReadInput).
class PollLoop : public HostServices, private DeliveryHost {
 public:
  [[noreturn]] void Run(ProgramHandlers& program);

  bool PumpEvents() final;
  std::optional<std::int32_t> TimerInterval(TimerId timer) final { return schedule_.Interval(timer); }
  bool SetTimerEnabled(TimerId timer, bool enabled) final;
  bool SetTimerInterval(TimerId timer, std::int32_t interval_ms) final;
  [[noreturn]] void EndProgram() final;

 protected:
  explicit PollLoop(const FormDesign& design);
  ~PollLoop() = default;

  ProgramHandlers& program() { return *program_; }

  // Sends what was drawn, waits on the connection until `due` (nothing: until it has something)
  // and handles what it brought.
  virtual void WaitAndRead(std::optional<Nanos> due) = 0;
  // Handles the input already taken in; with `read_connection`, first takes in what the
  // connection holds, without waiting.
  virtual void ReadInput(bool read_connection) = 0;

 private:
  static constexpr Nanos kStaleInput = kNanosPerMilli;

  // DeliveryHost
  Nanos Now() final { return MonotonicNow(); }
  bool HandleInput() final;
  void RunTimer(TimerId id) final;

  TimerSchedule schedule_;
  ProgramHandlers* program_ = nullptr;
  // When the connection was last read: the pump and the ticks after a wake-up need no read of
  // their own unless time has passed.
  Nanos connection_read_ = 0;
};

}  // namespace zibel::posix
