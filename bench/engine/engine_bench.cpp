// What the engine costs: one drawer tick, one eraser tick, and one whole cycle of the orbit
// (240000 steps, until the spin rate passes 36 and the orbit restarts), on a host that draws
// nothing, so only the program's own work is measured. Beside it, the physical floor: the
// sines and cosines a step cannot do without (two in the orbit and its placement, six cosines
// and six sines for the six segments of a ring), over the same kind of arguments.
//
//   build/default/bench/zibel-bench-engine
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "animation/walkers.hpp"
#include "window/form1.hpp"

namespace zibel {
namespace {

// Answers every operation at once, as a host whose drawing costs nothing would.
class NullHost final : public HostServices {
 public:
  bool Show() override { return true; }
  bool SetWindowState(std::int16_t) override { return true; }
  bool PumpEvents() override { return true; }
  std::optional<float> Width() override { return 28800.0f; }   // 1920 pixels
  std::optional<float> Height() override { return 16200.0f; }  // 1080 pixels
  bool SetForeColor(ColorValue color) override {
    pen_ = color;
    return true;
  }
  std::optional<ColorValue> BackColor() override { return 0; }
  bool Line(float x1, float y1, float x2, float y2) override {
    // Kept, so the compiler cannot drop the work that produced the coordinates.
    sum_ += x1 + y1 + x2 + y2 + static_cast<float>(pen_);
    return true;
  }
  bool SetTimerEnabled(TimerId, bool) override { return true; }
  std::optional<std::int32_t> TimerInterval(TimerId) override { return 25; }
  bool SetTimerInterval(TimerId, std::int32_t) override { return true; }
  [[noreturn]] void EndProgram() override { std::abort(); }

  float sum() const { return sum_; }

 private:
  ColorValue pen_ = 0;
  float sum_ = 0;
};

// The settings as the Load handler leaves them.
AnimationState Loaded() {
  AnimationState state;
  state.settings.BaseSpeed = Form1::kBaseSpeed;
  state.settings.AngleStep = 72;
  state.settings.EraserDelay = Form1::kEraserDelay;
  return state;
}

constexpr std::int64_t kCycleSteps = 240000;

void BM_DrawerTick(benchmark::State& bench) {
  NullHost host;
  AnimationState state = Loaded();
  for (auto _ : bench) DrawerTick(state, host);
  benchmark::DoNotOptimize(host.sum());
  bench.SetItemsProcessed(bench.iterations() * kStepsPerTick);  // items are steps
}
BENCHMARK(BM_DrawerTick);

void BM_EraserTick(benchmark::State& bench) {
  NullHost host;
  AnimationState state = Loaded();
  for (auto _ : bench) EraserTick(state, host);
  benchmark::DoNotOptimize(host.sum());
  bench.SetItemsProcessed(bench.iterations() * kStepsPerTick);
}
BENCHMARK(BM_EraserTick);

// The drawer's whole cycle from rest: 48000 ticks of five steps.
void BM_FullCycle(benchmark::State& bench) {
  NullHost host;
  for (auto _ : bench) {
    AnimationState state = Loaded();
    for (std::int64_t tick = 0; tick < kCycleSteps / kStepsPerTick; ++tick) DrawerTick(state, host);
    benchmark::DoNotOptimize(state);
  }
  benchmark::DoNotOptimize(host.sum());
  bench.SetItemsProcessed(bench.iterations() * kCycleSteps);
}
BENCHMARK(BM_FullCycle)->Unit(benchmark::kMillisecond);

// The trigonometry of one step and nothing else: a wobble sine, a swing sine, and a cosine
// and a sine for each of six dots, with arguments that move as the orbit's do.
void BM_TrigFloorPerStep(benchmark::State& bench) {
  double wobble = 0, swing = 0, angle = 0, spin = 0;
  double sum = 0;
  for (auto _ : bench) {
    wobble += 0.05;
    swing += 0.0005;
    spin += 0.00015;
    if (spin > 36) spin = 0;
    angle += spin;
    if (angle > 360) angle -= 360;
    sum += std::sin(wobble) + std::sin(swing);
    for (int i = 0; i <= 5; ++i) {
      double t = ((i * 72.0 + angle) * 3.141592654) / 180.0;
      sum += std::cos(t) + std::sin(t);
    }
  }
  benchmark::DoNotOptimize(sum);
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_TrigFloorPerStep);

}  // namespace
}  // namespace zibel

BENCHMARK_MAIN();
