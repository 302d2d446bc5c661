// The drawer and the eraser: two walkers over one orbit. The drawer paints five rings per tick
// in colour and, once past EraserDelay steps, keeps the eraser's timer running; the eraser
// repaints the same steps' rings in the background colour, so a trail of bounded length follows.
#pragma once

#include <cstdint>

#include "animation/dots.hpp"
#include "animation/orbit.hpp"
#include "contract/host.hpp"

namespace zibel {

// Form1's settings, in their order. All zero until the Load handler sets them.
struct Settings {
  std::int32_t AngleStep = 0;
  std::int32_t EraserDelay = 0;
  std::int32_t StepCount = 0;  // drawer steps so far; saturates at the 4-byte maximum
  double BaseSpeed = 0;
};

struct Walker {
  OrbitState orbit;
  std::int32_t TickStep = 0;  // the tick loop's counter; persists, holds 6 between ticks
};

// Everything that persists, owned by Form1, zero when the window is created.
struct AnimationState {
  Settings settings;
  Walker drawer;
  Walker eraser;
  ColorCycle colors;
};

inline constexpr std::int32_t kStepsPerTick = 5;

// Timer1's Timer event.
void DrawerTick(AnimationState& state, HostServices& host);
// Timer2's Timer event.
void EraserTick(AnimationState& state, HostServices& host);

}  // namespace zibel
