// The rule that holds Idle back after an inhibition (idle_hold.hpp).
#include "idle/idle_hold.hpp"

namespace zibel::idle {

IdleDecision DecideIdle(const IdleFacts& facts, Nanos now, Nanos after) {
  const bool idle_and_uninhibited = facts.idle_by_source && !facts.inhibited;
  if (!idle_and_uninhibited) return {};
  if (facts.uninhibited_at) {
    const Nanos since = now - *facts.uninhibited_at;
    if (since < after) return {.idle = false, .held_for = after - since};
  }
  return {.idle = true, .held_for = std::nullopt};
}

}  // namespace zibel::idle
