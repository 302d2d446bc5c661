// The rule that holds the session's Idle back after an inhibition: an application that asked
// for the screen to stay visible (a film) and let go while the session was idle gets the full
// idle time counted again from that moment, so the saver does not cover its last frame at once.
//
// Platform: none (plain values; the caller passes the clock in). Dependencies: the clock's units.
#pragma once

#include <optional>

#include "shared/clock.hpp"

namespace zibel::idle {

struct IdleFacts {
  bool idle_by_source = false;            // the source says idle, with no activity since
  bool inhibited = false;                 // an inhibition is held now
  std::optional<Nanos> uninhibited_at;    // when the last inhibition ended, if no activity since
};

struct IdleDecision {
  bool idle = false;  // the session counts as idle: the saver may show
  // Idle is held back for the inhibition that ended: the full idle time since it ended is over
  // after this much more, unless the user is back first.
  std::optional<Nanos> held_for;

  bool operator==(const IdleDecision&) const = default;
};

// `after`: the idle time the session must spend without activity.
IdleDecision DecideIdle(const IdleFacts& facts, Nanos now, Nanos after);

}  // namespace zibel::idle
