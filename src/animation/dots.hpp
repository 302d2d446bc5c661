// One ring of thick dots, and the colour that drifts from ring to ring.
#pragma once

#include <cstdint>

#include "animation/orbit.hpp"
#include "contract/host.hpp"

namespace zibel {

// Levels are 50 times a colour component; the steps turn at the bounds. One set for the
// window, advanced by every call of DrawDots, the drawer's and the eraser's alike.
struct ColorCycle {
  std::int32_t RedLevel = 0;
  std::int32_t GreenLevel = 0;
  std::int32_t BlueLevel = 0;
  std::int32_t RedStep = 0;
  std::int32_t GreenStep = 0;
  std::int32_t BlueStep = 0;

  friend bool operator==(const ColorCycle&, const ColorCycle&) = default;
};

namespace dots {
inline constexpr std::int32_t kRedStep = 4;
inline constexpr std::int32_t kGreenStep = 15;
inline constexpr std::int32_t kBlueStep = 9;
inline constexpr std::int32_t kFirstLevel = 200;
inline constexpr std::int32_t kLevelScale = 50;
inline constexpr std::int32_t kLowestLevel = 100;
inline constexpr std::int32_t kComponentMax = 255;
inline constexpr double kPi = 3.141592654;  // the program's own pi, not M_PI
inline constexpr double kHalfTurnDegrees = 180;
inline constexpr double kFullTurnDegrees = 360;
inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;
}  // namespace dots

inline constexpr ColorValue PackColor(std::int32_t red, std::int32_t green, std::int32_t blue) {
  return red + 256 * green + 65536 * blue;
}

// DrawDots's first two steps, apart so that a test can walk the colour cycle without drawing.
// Moves the cycle on by one call: defaults on first use, then red, blue, green.
void AdvanceColorCycle(ColorCycle& cycle);

// The pen colour of the cycle as it stands; fails if a component does not fit.
std::optional<ColorValue> CycleColor(const ColorCycle& cycle);

// Paints the ring: advances the cycle, sets the pen once (the cycle's colour when use_color is
// exactly -1, else the window's background), then draws n + 1 very short segments, one per
// dot, where n = 360 / angle_step (six segments for five dots: the first dot is painted twice).
void DrawDots(HostServices& host, ColorCycle& cycle, std::int32_t angle_step,
              const RingPlacement& ring, const double& ring_angle, std::int16_t use_color);

}  // namespace zibel
