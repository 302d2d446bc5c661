#include "animation/walkers.hpp"

#include "animation/exact.hpp"

namespace zibel {

namespace {

// StepOrbit, then PlaceRing and DrawDots as one statement: a ring that cannot be placed is not
// drawn, and the colour cycle does not move for it; the record has moved on all the same, so
// the walker stays in step with the other.
void WalkOneStep(AnimationState& state, Walker& walker, std::int16_t use_color,
                 HostServices& host) {
  StepOrbit(walker.orbit, state.settings.BaseSpeed, host);
  Statement([&] {
    std::optional<RingPlacement> ring = PlaceRing(walker.orbit, host);
    if (!ring) return false;
    DrawDots(host, state.colors, state.settings.AngleStep, *ring, walker.orbit.RingAngle,
             use_color);
    return true;
  });
}

}  // namespace

void DrawerTick(AnimationState& state, HostServices& host) {
  Settings& s = state.settings;
  Walker& drawer = state.drawer;
  for (drawer.TickStep = 1; drawer.TickStep <= kStepsPerTick; drawer.TickStep += 1) {
    // Fails for good at the 4-byte maximum; the count then stays there and the test below
    // keeps holding, so the eraser keeps running.
    Statement([&] { return Store(s.StepCount, AddInt32(s.StepCount, 1)); });
    // At every step past the delay, not once: Timer1's Interval is read anew each time.
    Statement([&] {
      if (!(s.StepCount > s.EraserDelay)) return true;
      std::optional<std::int32_t> interval = host.TimerInterval(TimerId::Timer1);
      return interval && host.SetTimerInterval(TimerId::Timer2, *interval);
    });
    WalkOneStep(state, drawer, dots::kTrue, host);
  }
}

void EraserTick(AnimationState& state, HostServices& host) {
  Walker& eraser = state.eraser;
  for (eraser.TickStep = 1; eraser.TickStep <= kStepsPerTick; eraser.TickStep += 1) {
    WalkOneStep(state, eraser, dots::kFalse, host);
  }
  // After the loop, when TickStep is no longer in use: a nested tick cannot disturb it.
  Statement([&] { return host.PumpEvents(); });
}

}  // namespace zibel
