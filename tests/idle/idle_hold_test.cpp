// The rule that holds Idle back after an inhibition ended: a table of what the source says, the
// inhibitions, and when the last one ended, against whether the session counts as idle and for
// how much longer Idle is held back.
#include "idle/idle_hold.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zibel::idle {
namespace {

constexpr Nanos kS = kNanosPerSecond;
constexpr Nanos kAfter = 10 * kS;
constexpr Nanos kNow = 100 * kS;

struct Case {
  const char* name;
  IdleFacts facts;
  IdleDecision expected;
};

TEST(IdleHold, Table) {
  const Case cases[] = {
      {"active, never inhibited", {false, false, std::nullopt}, {false, std::nullopt}},
      {"idle, never inhibited", {true, false, std::nullopt}, {true, std::nullopt}},
      {"idle but inhibited", {true, true, std::nullopt}, {false, std::nullopt}},
      {"idle, inhibited again after one ended", {true, true, kNow - 1 * kS}, {false, std::nullopt}},
      {"idle, an inhibition ended 4 s ago", {true, false, kNow - 4 * kS}, {false, 6 * kS}},
      {"idle, an inhibition ended this instant", {true, false, kNow}, {false, kAfter}},
      {"idle, one ended the idle time ago to the nanosecond", {true, false, kNow - kAfter}, {true, std::nullopt}},
      {"idle, one ended long ago", {true, false, 10 * kS}, {true, std::nullopt}},
      {"active, one ended 4 s ago", {false, false, kNow - 4 * kS}, {false, std::nullopt}},
  };
  for (const Case& c : cases) {
    const IdleDecision got = DecideIdle(c.facts, kNow, kAfter);
    EXPECT_EQ(got.idle, c.expected.idle) << c.name;
    EXPECT_EQ(got.held_for, c.expected.held_for) << c.name;
  }
}

}  // namespace
}  // namespace zibel::idle
