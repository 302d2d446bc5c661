#include "animation/orbit.hpp"

#include <cmath>

#include "animation/exact.hpp"

namespace zibel {

using namespace orbit;

void StepOrbit(OrbitState& o, double base_speed, HostServices& host) {
  Statement([&] { o.SwingPhase = o.SwingPhase + kSwingStep; return true; });
  Statement([&] {
    if (o.Speed == 0) o.Speed = base_speed;  // first step of a cycle
    return true;
  });
  Statement([&] {
    std::optional<double> gain = Divide(kSpeedGain, o.Speed);
    return gain && Store(o.Speed, Real(o.Speed + *gain));
  });
  Statement([&] { return Store(o.WobblePhase, Real(o.WobblePhase + o.Speed)); });
  Statement([&] { o.SpinRate = o.SpinRate + kSpinStep; return true; });
  Statement([&] {
    if (o.SpinRate > kSpinLimit) {  // the cycle restarts from rest
      o.SpinRate = 0;
      o.SwingPhase = 0;
      o.Speed = 0;
      o.WobblePhase = 0;
      o.RingAngle = 0;
      o.WobbleOffset = 0;
    }
    return true;
  });
  // The wobble. On the restart step Speed is 0 and 6 / Speed divides by zero: the statement
  // stores nothing and WobbleOffset stays 0. The sine comes before the height read.
  Statement([&] {
    double s = std::sin(o.WobblePhase);
    std::optional<float> h = host.Height();
    if (!h) return false;
    std::optional<double> quotient = Divide(kWobbleDivisor, o.Speed);
    if (!quotient) return false;
    std::optional<double> wobble = Divide(s * static_cast<double>(*h), *quotient);
    return wobble && Store(o.WobbleOffset, Real(o.WobbleOffset + *wobble));
  });
  Statement([&] { o.RingAngle = o.RingAngle + o.SpinRate; return true; });
  Statement([&] {
    if (o.RingAngle > kFullTurn) o.RingAngle = o.RingAngle - kFullTurn;
    return true;
  });
}

std::optional<RingPlacement> PlaceRing(const OrbitState& o, HostServices& host) {
  std::optional<float> w = host.Width();
  if (!w) return std::nullopt;
  std::optional<float> hc = host.Height();
  if (!hc) return std::nullopt;
  double t = std::sin(o.SwingPhase);
  std::optional<float> hr = host.Height();
  if (!hr) return std::nullopt;

  std::optional<std::int32_t> radius =
      ToInt32(o.WobbleOffset + (t * static_cast<double>(*hr)) / kHalvingDivisor);
  if (!radius) return std::nullopt;
  std::optional<std::int32_t> center_y = ToInt32(static_cast<double>(*hc) / kHalvingDivisor);
  if (!center_y) return std::nullopt;
  std::optional<std::int32_t> center_x = ToInt32(static_cast<double>(*w) / kHalvingDivisor);
  if (!center_x) return std::nullopt;
  return RingPlacement{*center_x, *center_y, *radius};
}

}  // namespace zibel
