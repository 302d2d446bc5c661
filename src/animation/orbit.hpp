// The orbit: where one walker stands on a fixed, deterministic path, and the ring it places.
// The drawer and the eraser each own an OrbitState and run exactly this code on it, so equal
// step numbers under an equal window size give results equal to the last bit.
#pragma once

#include <cstdint>
#include <optional>

#include "contract/host.hpp"

namespace zibel {

struct OrbitState {
  double RingAngle = 0;     // degrees, 0..360
  double WobblePhase = 0;   // radians
  double SpinRate = 0;      // degrees per step
  double WobbleOffset = 0;  // twips, running sum of the wobble
  double Speed = 0;         // radians per step; 0 until the first step of a cycle
  double SwingPhase = 0;    // radians

  friend bool operator==(const OrbitState&, const OrbitState&) = default;
};

struct RingPlacement {
  std::int32_t CenterX;
  std::int32_t CenterY;
  std::int32_t Radius;  // may be zero or negative
};

// The values that shape the orbit, named once.
namespace orbit {
inline constexpr double kSwingStep = 0.0005;
inline constexpr double kSpeedGain = 0.000001;
inline constexpr double kSpinStep = 0.00015;
inline constexpr double kSpinLimit = 36;
inline constexpr double kWobbleDivisor = 6;
inline constexpr double kFullTurn = 360;
inline constexpr double kHalvingDivisor = 2;  // size / 2: the centre; height / 2: the swing
}  // namespace orbit

// Moves the record on by one step. Reads the window's height once, for the wobble.
void StepOrbit(OrbitState& orbit, double base_speed, HostServices& host);

// The ring for the record as it stands; fails as a whole when a size read fails or a value does
// not fit a 4-byte integer. The ring angle is the record's RingAngle itself.
std::optional<RingPlacement> PlaceRing(const OrbitState& orbit, HostServices& host);

}  // namespace zibel
