#include "shared/timer_schedule.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zibel {
namespace {

constexpr Nanos kMs = kNanosPerMilli;

TimerSchedule Started(Nanos now = 0) {
  TimerSchedule s({.enabled = false, .interval_ms = 25}, {.enabled = true, .interval_ms = 0}, 0);
  s.SetEnabled(TimerId::Timer1, true, now);
  return s;
}

TEST(TimerSchedule, DesignStateIdlesUntilEnabledOrGivenAnInterval) {
  TimerSchedule s({.enabled = false, .interval_ms = 25}, {.enabled = true, .interval_ms = 0}, 0);
  EXPECT_FALSE(s.NextDue());
  EXPECT_FALSE(s.TakeDue(1000 * kMs));
  s.SetEnabled(TimerId::Timer1, true, 10 * kMs);
  EXPECT_EQ(s.NextDue(), 35 * kMs);
}

TEST(TimerSchedule, FixedRateGridDoesNotDriftWhenDeliveredLate) {
  TimerSchedule s = Started();
  // Delivered 7 ms late each time: the grid stays at multiples of 25.
  for (int k = 1; k <= 100; ++k) {
    Nanos late = (25 * k + 7) * kMs;
    ASSERT_EQ(s.TakeDue(late), TimerId::Timer1);
    EXPECT_EQ(s.DueTime(TimerId::Timer1), 25 * (k + 1) * kMs);
  }
}

TEST(TimerSchedule, IntervalAssignments) {
  TimerSchedule s = Started();
  ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 25, 3 * kMs));
  EXPECT_EQ(s.DueTime(TimerId::Timer2), 28 * kMs) << "a new Interval counts from now";
  for (Nanos now : {5 * kMs, 10 * kMs, 20 * kMs, 27 * kMs}) {
    ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 25, now));
    EXPECT_EQ(s.DueTime(TimerId::Timer2), 28 * kMs) << "the same Interval does not restart";
  }
  ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 40, 27 * kMs));
  EXPECT_EQ(s.DueTime(TimerId::Timer2), 67 * kMs);
  ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 0, 30 * kMs));
  EXPECT_FALSE(s.DueTime(TimerId::Timer2)) << "Interval 0 delivers nothing";
  EXPECT_FALSE(s.SetInterval(TimerId::Timer2, -1, 30 * kMs));
  EXPECT_EQ(s.Interval(TimerId::Timer2), 0);
  s.SetEnabled(TimerId::Timer1, true, 20 * kMs);
  EXPECT_EQ(s.DueTime(TimerId::Timer1), 25 * kMs) << "enabling an enabled timer changes nothing";
}

TEST(TimerSchedule, ATimerStartedInsideATickSharesThatTicksGrid) {
  TimerSchedule s = Started();
  ASSERT_EQ(s.TakeDue(65 * kMs), TimerId::Timer1);  // the tick due at 25, handled 40 ms late
  {
    DeliveryScope running(s, TimerId::Timer1);
    ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 25, 65 * kMs));
  }
  EXPECT_EQ(s.DueTime(TimerId::Timer2), 50 * kMs);
  EXPECT_EQ(s.DueTime(TimerId::Timer1), 50 * kMs) << "the two walkers fall due together";
  ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 30, 70 * kMs));
  EXPECT_EQ(s.DueTime(TimerId::Timer2), 100 * kMs) << "outside a tick, now is now";
}

TEST(TimerSchedule, TiesGoToTimer1AndActiveHandlersAreSkipped) {
  TimerSchedule s = Started();
  ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 25, 0));
  EXPECT_EQ(s.TakeDue(25 * kMs), TimerId::Timer1);
  EXPECT_EQ(s.TakeDue(25 * kMs), TimerId::Timer2);
  EXPECT_FALSE(s.TakeDue(25 * kMs));
  {
    DeliveryScope running(s, TimerId::Timer2);
    EXPECT_EQ(s.TakeDue(60 * kMs), TimerId::Timer1);
    EXPECT_FALSE(s.TakeDue(60 * kMs)) << "Timer2's handler is running";
    EXPECT_EQ(s.NextDue(), 75 * kMs);
  }
  EXPECT_EQ(s.TakeDue(60 * kMs), TimerId::Timer2);
}

TEST(TimerSchedule, SmallLagIsCaughtUpLongStallShiftsAllTimersAlike) {
  TimerSchedule s = Started();
  ASSERT_TRUE(s.SetInterval(TimerId::Timer2, 25, 10 * kMs));  // due 25 and 35
  EXPECT_EQ(s.Resync(25 * kMs + TimerSchedule::kMaxLag), 0);
  EXPECT_EQ(s.DueTime(TimerId::Timer1), 25 * kMs);

  Nanos resume = 3'600'000 * kMs;  // an hour asleep
  Nanos shift = s.Resync(resume);
  EXPECT_EQ(shift, resume - 25 * kMs);
  EXPECT_EQ(s.DueTime(TimerId::Timer1), resume);
  EXPECT_EQ(s.DueTime(TimerId::Timer2), resume + 10 * kMs) << "the timers keep their phase";
  // No burst: one tick each, then the grid goes on.
  EXPECT_EQ(s.TakeDue(resume + 10 * kMs), TimerId::Timer1);
  EXPECT_EQ(s.TakeDue(resume + 10 * kMs), TimerId::Timer2);
  EXPECT_FALSE(s.TakeDue(resume + 10 * kMs));
}

// A host whose clock and input are scripted; it records what the delivery loop did.
struct ScriptedHost final : DeliveryHost {
  TimerSchedule& schedule;
  Nanos clock = 0;
  Nanos handler_cost = 0;  // the clock moves on by this much in every handler
  bool closing = false;
  std::vector<std::string> log;
  std::function<void(TimerId)> in_handler;

  explicit ScriptedHost(TimerSchedule& s) : schedule(s) {}
  Nanos Now() override { return clock; }
  bool HandleInput() override {
    log.push_back("input");
    return !closing;
  }
  void RunTimer(TimerId id) override {
    log.push_back("tick" + std::to_string(static_cast<int>(id)) + "@" +
                  std::to_string(schedule.TakenDue(id) / kMs));
    clock += handler_cost;
    if (in_handler) in_handler(id);
  }
};

TimerSchedule Both() {
  TimerSchedule s = Started();
  EXPECT_TRUE(s.SetInterval(TimerId::Timer2, 25, 0));  // both on the grid 25, 50, ...
  return s;
}

TEST(DeliveryLoop, RunDueCatchesUpLateTicksWithInputBeforeEachLaterInstant) {
  TimerSchedule s = Both();
  ScriptedHost host(s);
  host.clock = 80 * kMs;  // woke late: three instants are due
  s.RunDue(host);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tick1@25", "tick2@25", "input", "tick1@50", "tick2@50",
                                                "input", "tick1@75", "tick2@75"}));
  host.log.clear();
  s.RunDue(host);
  EXPECT_TRUE(host.log.empty()) << "nothing more is due at 80 ms";
}

TEST(DeliveryLoop, RunDueReadsTheClockOnceAndStopsWhenTheHostCloses) {
  TimerSchedule s = Both();
  ScriptedHost host(s);
  host.clock = 25 * kMs;
  host.handler_cost = 30 * kMs;  // slow handlers: the next instant is due before the loop ends
  s.RunDue(host);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tick1@25", "tick2@25"}))
      << "ticks that fell due during the handlers wait for the next wake-up";
  host.log.clear();
  host.closing = true;
  host.handler_cost = 0;
  host.clock = 100 * kMs;
  s.RunDue(host);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tick1@50", "tick2@50", "input"}));
}

TEST(DeliveryLoop, AStallShiftsTheGridInsteadOfBursting) {
  TimerSchedule s = Both();
  ScriptedHost host(s);
  host.clock = 25 * kMs + TimerSchedule::kMaxLag + 10 * kMs;  // a suspended process
  s.RunDue(host);
  EXPECT_EQ(host.log.size(), 2u) << "one tick of each timer, no burst";
  EXPECT_EQ(s.NextDue(), host.clock + 25 * kMs);
}

TEST(DeliveryLoop, PumpDeliversEachTimerAtMostOnceAndNeverReentersAHandler) {
  TimerSchedule s = Both();
  ScriptedHost host(s);
  host.clock = 80 * kMs;
  int pumps = 0;
  host.in_handler = [&](TimerId id) {
    // The eraser pumps, as the program does at the end of each of its ticks.
    if (id == TimerId::Timer2 && pumps++ == 0) {
      host.log.push_back("pump");
      s.Pump(host);
      host.log.push_back("/pump");
    }
  };
  s.RunDue(host);
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "tick1@25", "tick2@25", "pump", "input", "tick1@50", "input", "/pump",
                          "input", "tick2@50", "input", "tick1@75", "tick2@75"}))
      << "the eraser's pump takes the drawer's next tick once, never the eraser's own";

  TimerSchedule t = Both();
  ScriptedHost outer(t);
  outer.clock = 80 * kMs;
  t.Pump(outer);
  EXPECT_EQ(outer.log, (std::vector<std::string>{"input", "tick1@25", "input", "tick2@25", "input"}))
      << "each timer once per pump, input before and after every tick";
  outer.log.clear();
  outer.closing = true;
  t.Pump(outer);
  EXPECT_EQ(outer.log, (std::vector<std::string>{"input"})) << "a closing host gets no tick";
}

}  // namespace
}  // namespace zibel
