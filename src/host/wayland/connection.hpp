// The Wayland host's connection to its compositor: connecting with a second's wait for an
// answer, the one sequence that sends, waits, reads and runs the handlers of what came, round
// trips that give up at a deadline, and the one line printed when the compositor is lost.
//
// Platform: Linux (POSIX) with libwayland-client. Dependencies: the POSIX runtime's clock,
// PollUntil and Fail (posix/runtime.hpp).
#pragma once

#include <optional>

#include "posix/runtime.hpp"
#include "shared/clock.hpp"

struct wl_display;

namespace zibel::wayland {

// How long start-up waits for each answer of the compositor.
inline constexpr Nanos kAnswerTimeout = 1'000 * kNanosPerMilli;

class Connection {
 public:
  // Connects to the compositor that WAYLAND_DISPLAY names and waits at most kAnswerTimeout for it
  // to answer a round trip. Null, with nothing printed, when none answers.
  static wl_display* Connect();

  explicit Connection(wl_display* display) : display_(display) {}

  wl_display* display() const { return display_; }

  // How long Dispatch waits before it reads.
  struct Wait {
    std::optional<Nanos> until;  // nothing: until the socket has something
    bool for_input = true;       // false: only a hang-up or an error ends the wait early
  };
  // Runs the handlers of what was already read; with a wait, sends what was asked and waits;
  // then reads what the socket holds (it never blocks) and runs the handlers of that. False when
  // the connection failed.
  bool TryDispatch(std::optional<Wait> wait);
  // The same, ending the program with one line on stderr when the connection failed.
  void Dispatch(std::optional<Wait> wait) {
    if (!TryDispatch(wait)) Lost();
  }
  // Runs the handlers of what was already read, and no more.
  void DispatchPending();

  enum class Answer { kAnswered, kTimedOut, kFailed };
  // Dispatches until `done()` holds, waiting at most until `deadline`.
  template <class Done>
  Answer DispatchUntil(Done done, Nanos deadline);
  // A round trip that gives up at `deadline`.
  Answer RoundTrip(Nanos deadline);
  // Ends the program unless `answer` is kAnswered: with `timed_out` on stderr when the time ran
  // out, as Lost() when the connection failed.
  void Require(Answer answer, const char* timed_out) const;

  // One line on stderr, the compositor's own words with it where it ended the connection for a
  // protocol error, and status 1.
  [[noreturn]] void Lost() const;

 private:
  wl_display* display_;
};

template <class Done>
Connection::Answer Connection::DispatchUntil(Done done, Nanos deadline) {
  while (!done()) {
    if (!TryDispatch(Wait{deadline})) return Answer::kFailed;
    if (!done() && posix::MonotonicNow() >= deadline) return Answer::kTimedOut;
  }
  return Answer::kAnswered;
}

}  // namespace zibel::wayland
