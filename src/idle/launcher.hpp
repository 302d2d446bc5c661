// zibel-idle's policy: when to start the saver, when to stop it, when to give up on it for a
// while, and when to end. Platform-free: the caller passes the clock in, runs the actions it
// gets back, and calls Wake() at NextWake().
//
//  - The session idle, no saver running: start it; unless a saver that failed is being backed off
//    (then at the end of the back-off, if the session is still idle), or the last one was ended by
//    the user (a click, status 0): then only once the session has been active and idle again.
//  - The session active: stop the saver (SIGTERM); kill it if it is still there kStopGrace later.
//    Whatever a saver that was asked to stop exits with, that is not a failure.
//  - A saver that ends by itself within kQuick of its start, or with a status other than 0 or by
//    a signal, or that could not be started at all, failed: the next start waits kFirstRetry,
//    twice that after each further failure in a row, kMaxRetry at most. The first failure of a
//    run of them is said in one line, with the rule; the others are not. A saver that ran
//    properly (it was stopped, or a click ended it after kQuick) ends the run.
//  - Asked to stop (SIGTERM, SIGINT) or the session ended: stop the saver, and once it is gone
//    end, with status 0 when asked to stop and the status given when the session ended.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/clock.hpp"

namespace zibel::idle {

// How a saver process ended.
struct SaverEnd {
  enum class Kind { kExited, kSignaled, kNotStarted };
  Kind kind;
  int code;  // the exit status, the signal's number, or the errno of the failed start
};

struct Action {
  enum class Kind { kStart, kStop, kKill, kSay, kEnd };
  Kind kind;
  std::string line{};  // kSay: one line, with its newline
  int status = 0;    // kEnd: the launcher's exit status
};
using Actions = std::vector<Action>;

class Launcher {
 public:
  static constexpr Nanos kQuick = kNanosPerSecond;
  static constexpr Nanos kFirstRetry = kNanosPerSecond;
  static constexpr Nanos kMaxRetry = 300 * kNanosPerSecond;
  static constexpr Nanos kStopGrace = 2 * kNanosPerSecond;

  // `saver` names the saver in the failure line.
  explicit Launcher(std::string saver) : saver_(std::move(saver)) {}

  Actions Idle(Nanos now);
  Actions Active(Nanos now);
  // The saver that the last kStart started has ended (or could not start).
  Actions SaverEnded(Nanos now, SaverEnd end);
  Actions StopRequested(Nanos now) { return Finish(now, 0); }
  Actions SessionEnded(Nanos now, int status) { return Finish(now, status); }
  // Time has passed (the caller waited until NextWake()).
  Actions Wake(Nanos now);

  // When Wake() must be called next; nothing: only when something happens.
  std::optional<Nanos> NextWake() const;

  // The wait after the `failures`th failure in a row (1: the first).
  static Nanos RetryDelay(int failures);

 private:
  enum class Saver { kNone, kRunning, kStopping, kKilled };

  Actions StartIfDue(Nanos now);
  void Stop(Nanos now, Actions& out);
  Actions Finish(Nanos now, int status);
  std::string FailureLine(SaverEnd end) const;

  const std::string saver_;
  bool idle_ = false;
  Saver saver_state_ = Saver::kNone;
  Nanos started_ = 0;                // when the last saver started
  Nanos stop_at_ = 0;                // when it was asked to stop
  bool wait_for_activity_ = false;   // the user ended the last saver
  int failures_ = 0;                 // in a row
  Nanos retry_at_ = 0;               // no start before this
  std::optional<int> ending_;        // the exit status, once the launcher is to end
};

}  // namespace zibel::idle
