// zibel-idle's policy: on which outputs a saver runs, when each starts and stops, when one is
// given up on for a while, and when to end. Platform-free: the caller passes the clock in, runs
// the actions it gets back, and calls Wake() at NextWake().
//
// One saver per output, each told which output is its own. A saver should show on an output
// that is there and powered, while the session is idle (or the user asked for the savers now,
// until the next activity), while nothing holds the savers back, and unless the user ended the
// last saver himself. After every event the launcher stops the savers that should not show and
// starts those that should:
//  - Started now (SIGUSR1): the savers show whatever the idle time, and an application's
//    inhibition too, until the next activity (the caller asks the idle source to watch for it:
//    kWatchActivity). Asked while the desktop's lock is up or no monitor is on, nothing happens,
//    now or later.
//  - Powered down: an output whose monitor sleeps has no saver (stopped, neither a click nor a
//    failure), and gets one again within a second of waking, if the savers should still show.
//  - Idle: the idle source says the session has been idle for the idle time. Active: the user is
//    back; every saver is stopped (SIGTERM), and killed if it is still there kStopGrace later.
//    Whatever a saver asked to stop exits with, that is not a failure.
//  - Held back: while an application inhibits idle, the desktop's shield or lock screen is up, or
//    the session is locked, no saver shows. When the last of these goes, the session must be
//    idle for the full idle time again, counted from that moment (idle_hold.hpp): a film that
//    just ended does not make the screen go black at once, nor does an unlocked session.
//  - The user's click: a saver that ends by itself with status 0 after kQuick was ended by the
//    user, who is at the screen. Every saver goes, and none starts until the session has been
//    active and idle again.
//  - Failures: a saver that ends by itself within kQuick of its start, or with a status other
//    than 0 or by a signal, or that could not be started at all, failed: the next start on its
//    output waits kFirstRetry, twice that after each further failure in a row, kMaxRetry at
//    most; the others go on. The first failure of a run of them is said in one line, with the
//    rule; the others are not. A saver that ran properly ends its output's run.
//  - Outputs: a new output gets its saver at once while savers show. An output that goes has its
//    saver stopped, and however that saver ends, it is neither a click nor a failure.
//  - Asked to stop (SIGTERM, SIGINT) or the session ended: stop every saver, and once all are gone
//    end, with status 0 when asked to stop and the status given when the session ended.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/clock.hpp"

namespace zibel::idle {

// An output as the compositor names it ("HDMI-A-1"). The empty name stands for a compositor that
// names none: its one saver goes where the compositor puts it.
using OutputName = std::string;

// How a saver process ended.
struct SaverEnd {
  enum class Kind { kExited, kSignaled, kNotStarted };
  Kind kind;
  int code;  // the exit status, the signal's number, or the errno of the failed start
};

struct Action {
  // kWatchActivity: have the idle source report the next activity, which it would not (it
  // reports Active only after Idle), to end savers started now.
  enum class Kind { kStart, kStop, kKill, kSay, kEnd, kWatchActivity };
  Kind kind;
  OutputName output{};  // kStart, kStop, kKill: whose saver
  std::string line{};   // kSay: one line, with its newline
  int status = 0;       // kEnd: the launcher's exit status
};
using Actions = std::vector<Action>;

// What holds every saver back while it lasts.
enum class Hold {
  kInhibited,  // an application inhibits idle (a video player)
  kShield,     // the desktop's own screen shield or lock screen is up
  kLocked,     // the session is locked
};

class Launcher {
 public:
  static constexpr Nanos kQuick = kNanosPerSecond;
  static constexpr Nanos kFirstRetry = kNanosPerSecond;
  static constexpr Nanos kMaxRetry = 300 * kNanosPerSecond;
  static constexpr Nanos kStopGrace = 2 * kNanosPerSecond;

  // `saver` names the saver in the failure line; `after` is the idle time.
  Launcher(std::string saver, Nanos after) : saver_(std::move(saver)), after_(after) {}

  Actions Idle(Nanos now);
  Actions Active(Nanos now);
  Actions OutputAdded(Nanos now, const OutputName& output);
  Actions OutputRemoved(Nanos now, const OutputName& output);
  Actions Held(Nanos now, Hold hold, bool held);
  // The monitor of `output` went to sleep (false) or woke (true); AllPowered, every monitor at
  // once, for a compositor that tells no more (Mutter).
  Actions OutputPowered(Nanos now, const OutputName& output, bool on);
  Actions AllPowered(Nanos now, bool on);
  // The user asked for the savers now.
  Actions StartNow(Nanos now);
  // The idle time changed (the desktop's own delay did).
  Actions SetAfter(Nanos now, Nanos after);
  // The saver that the last kStart on `output` started has ended (or could not start).
  Actions SaverEnded(Nanos now, const OutputName& output, SaverEnd end);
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
  struct Output {
    bool present = true;  // false once the output went: forgotten when its saver has ended
    bool powered = true;  // its monitor is on
    Saver saver = Saver::kNone;
    Nanos started = 0;    // when its last saver started
    Nanos stop_at = 0;    // when that one was asked to stop
    int failures = 0;     // in a row
    Nanos retry_at = 0;   // no start before this
  };

  // Whether savers should show on an output that is there and on (its back-off aside).
  bool Wanted() const;
  bool Shows(const Output& o) const { return o.present && o.powered && all_powered_; }
  bool Holds(Hold hold) const;
  // Stops the savers that should not show, then starts those that should.
  Actions Reconcile(Nanos now);
  void Stop(Output& o, const OutputName& name, Nanos now, Actions& out);
  Actions Finish(Nanos now, int status);
  bool AnySaver() const;
  std::string FailureLine(const OutputName& output, SaverEnd end) const;

  const std::string saver_;
  Nanos after_;
  std::map<OutputName, Output> outputs_;
  bool idle_ = false;                 // the idle source's word
  std::vector<Hold> holds_;           // held now
  std::optional<Nanos> released_at_;  // when the last hold went, if no activity since
  bool idle_now_ = false;             // the session counts as idle (DecideIdle), as of Reconcile
  std::optional<Nanos> held_until_;   // until when Idle is held back after a hold went
  bool wait_for_activity_ = false;    // the user ended a saver
  bool started_now_ = false;          // the user asked for the savers, until the next activity
  bool all_powered_ = true;           // no word that every monitor sleeps
  std::optional<int> ending_;         // the exit status, once the launcher is to end
};

}  // namespace zibel::idle
