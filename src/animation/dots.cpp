#include "animation/dots.hpp"

#include <cmath>

#include "animation/exact.hpp"

namespace zibel {

using namespace dots;

namespace {

void DefaultIfZero(std::int32_t& field, std::int32_t value) {
  if (field == 0) field = value;
}

// level += step; past a bound the step turns and the level steps back to where it was.
void AdvanceChannel(std::int32_t& level, std::int32_t& step, std::int32_t level_scale) {
  level = level + step;
  if (level > kComponentMax * level_scale || level < kLowestLevel) {
    step = -step;
    level = level + step;
  }
}

}  // namespace

void AdvanceColorCycle(ColorCycle& c) {
  DefaultIfZero(c.RedStep, kRedStep);
  DefaultIfZero(c.BlueStep, kBlueStep);
  DefaultIfZero(c.GreenStep, kGreenStep);
  DefaultIfZero(c.RedLevel, kFirstLevel);
  DefaultIfZero(c.BlueLevel, kFirstLevel);
  DefaultIfZero(c.GreenLevel, kFirstLevel);
  AdvanceChannel(c.RedLevel, c.RedStep, kLevelScale);
  AdvanceChannel(c.BlueLevel, c.BlueStep, kLevelScale);
  AdvanceChannel(c.GreenLevel, c.GreenStep, kLevelScale);
}

std::optional<ColorValue> CycleColor(const ColorCycle& c) {
  auto component = [](std::int32_t level) {
    return ToInt16(static_cast<double>(level) / static_cast<double>(kLevelScale));
  };
  std::optional<std::int16_t> red = component(c.RedLevel);
  std::optional<std::int16_t> green = component(c.GreenLevel);
  std::optional<std::int16_t> blue = component(c.BlueLevel);
  if (!red || !green || !blue) return std::nullopt;
  return PackColor(*red, *green, *blue);
}

void DrawDots(HostServices& host, ColorCycle& cycle, std::int32_t angle_step,
              const RingPlacement& ring, const double& ring_angle, std::int16_t use_color) {
  // The level steps stay within 100..12750 and cannot fail.
  AdvanceColorCycle(cycle);

  // The pen is set once; if that fails the dots go out in whatever colour the pen had.
  Statement([&] {
    std::optional<ColorValue> pen = use_color == kTrue ? CycleColor(cycle) : host.BackColor();
    return pen && host.SetForeColor(*pen);
  });

  // n = 360 / AngleStep. Without a usable AngleStep there is no ring to form: draw nothing.
  std::optional<double> n = Divide(kFullTurnDegrees, static_cast<double>(angle_step));
  if (!n) return;

  // Locals keep their last value when a statement fails: a failed offset reuses the previous
  // dot's (0 at the first), as does a failed position.
  std::int32_t dx = 0, dy = 0, x = 0, y = 0;
  for (std::int32_t i = 0; static_cast<double>(i) <= *n; ++i) {
    double degrees = static_cast<double>(i) * static_cast<double>(angle_step) + ring_angle;
    double t = (degrees * kPi) / kHalfTurnDegrees;
    Statement([&] { return Store(dx, ToInt32(static_cast<double>(ring.Radius) * std::cos(t))); });
    Statement([&] { return Store(dy, ToInt32(static_cast<double>(ring.Radius) * std::sin(t))); });
    Statement([&] { return Store(x, AddInt32(ring.CenterX, dx)); });
    Statement([&] { return Store(y, AddInt32(ring.CenterY, dy)); });
    // From one twip up and left of the dot to the dot itself: the round pen makes the dot.
    Statement([&] {
      std::optional<std::int32_t> x1 = SubInt32(x, 1);
      std::optional<std::int32_t> y1 = SubInt32(y, 1);
      if (!x1 || !y1) return false;
      return host.Line(static_cast<float>(*x1), static_cast<float>(*y1), static_cast<float>(x),
                       static_cast<float>(y));
    });
  }
}

}  // namespace zibel
