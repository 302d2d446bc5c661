// Form1 driven by a hostile host: thousands of random runs on the simulated host with window
// sizes that no conversion survives (0, 1, negative, NaN, infinite, 1e12 twips), random resizes,
// clock jumps, late and slow timers, clicks, and host operations that fail at random or always.
//
// Whatever the host does, the program must keep the promises of its resume-next statements:
// a failed statement stores nothing and the next one runs, the tick loops always finish their
// five steps, the step count only grows (and stops at the 4-byte maximum), the colour levels
// stay in range, both walkers step alike, and a click ends everything at once. Under the
// sanitizer build the same runs also show that nothing reads out of bounds or overflows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/sim/sim_host.hpp"
#include "window/form1.hpp"

namespace zibel {
namespace {

constexpr std::int32_t kMaxStepCount = std::numeric_limits<std::int32_t>::max();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sizes a host might report, sane and otherwise. 4294967296 twips puts the centre one past the
// 4-byte range; 1e12 and more make every placement fail.
constexpr std::array<float, 17> kSides = {
    15360, 28800, 16200, 0, 1, 15, -1, -15360, kNaN, -kNaN, kInf, -kInf,
    1e12f, -1e12f, 4294967296.0f, std::numeric_limits<float>::max(), 1e-40f};

// Sizes at which a ring can be placed: both sides finite and their halves fit a 4-byte integer.
bool Placeable(float w, float h) {
  auto fits = [](float side) {
    return std::isfinite(side) && std::fabs(static_cast<double>(side) / 2) < 2147483647.0;
  };
  return fits(w) && fits(h);
}

struct Scenario {
  float width = 15360, height = 11520;
  std::int64_t until_ms = 0;
  std::int64_t jitter_ms = 0, overload_ms = 0;
  std::int32_t first_step_count = 0;
  std::vector<std::int64_t> clicks;
  struct Resize {
    std::int64_t at;
    float w, h;
  };
  std::vector<Resize> resizes;
  struct Suspend {
    std::int64_t at, by;
  };
  std::vector<Suspend> suspends;
  enum class Faults { kNone, kRate, kAlways } faults = Faults::kNone;
  double fail_rate = 0;
  OpKind always_fails = OpKind::kLine;

  std::string Describe(std::uint64_t seed) const {
    std::ostringstream s;
    s << "seed " << seed << ": size " << width << "x" << height << ", " << until_ms << " ms, jitter "
      << jitter_ms << ", overload " << overload_ms << ", first StepCount " << first_step_count
      << ", " << clicks.size() << " clicks (first at " << (clicks.empty() ? -1 : clicks.front())
      << "), " << resizes.size() << " resizes, " << suspends.size() << " suspends, faults "
      << static_cast<int>(faults) << " rate " << fail_rate << " kind "
      << static_cast<int>(always_fails);
    return s.str();
  }
};

Scenario MakeScenario(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&](auto const& table) { return table[rng() % table.size()]; };
  auto chance = [&](double p) { return std::generate_canonical<double, 53>(rng) < p; };
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };

  Scenario s;
  if (chance(0.6)) {
    s.width = pick(kSides);
    s.height = pick(kSides);
  }
  // Most runs get well past the warm-up (half a second); some end inside it.
  s.until_ms = chance(0.2) ? uniform(0, 600) : uniform(600, 6000);
  s.jitter_ms = pick(std::array<std::int64_t, 4>{0, 0, 10, 100});
  s.overload_ms = pick(std::array<std::int64_t, 5>{0, 0, 10, 40, 300});
  if (chance(0.1)) s.first_step_count = kMaxStepCount - static_cast<std::int32_t>(uniform(0, 200));
  if (chance(0.3)) s.clicks.push_back(chance(0.1) ? 0 : uniform(0, s.until_ms));
  for (int n = static_cast<int>(uniform(0, 3)); n > 0 && chance(0.5); --n) {
    s.resizes.push_back({uniform(0, s.until_ms), pick(kSides), pick(kSides)});
  }
  for (int n = static_cast<int>(uniform(0, 2)); n > 0 && chance(0.4); --n) {
    s.suspends.push_back(
        {uniform(0, s.until_ms), pick(std::array<std::int64_t, 5>{1, 100, 260, 1000, 3600000})});
  }
  switch (uniform(0, 3)) {
    case 0:
    case 1: break;
    case 2:
      s.faults = Scenario::Faults::kRate;
      s.fail_rate = pick(std::array<double, 5>{0.001, 0.01, 0.1, 0.5, 1.0});
      break;
    default:
      s.faults = Scenario::Faults::kAlways;
      s.always_fails = static_cast<OpKind>(uniform(static_cast<int>(OpKind::kShow),
                                                   static_cast<int>(OpKind::kSetInterval)));
      break;
  }
  return s;
}

// Watches one run through the op log: every tick delivery is a moment at which no tick loop is
// running (the drawer never pumps, the eraser pumps after its loop), so the program's state can
// be checked there, and once more at the end.
class Checker {
 public:
  Checker(const Scenario& scenario, const Form1& form, const SimHost*& host)
      : scenario_(scenario), form_(form), host_(host) {}

  void OnOp(const HostOp& op) {
    if (ended_) {
      ADD_FAILURE() << "op " << FormatOp(op) << " after the end";
      return;
    }
    switch (op.kind) {
      case OpKind::kEnd: ended_ = true; break;
      case OpKind::kTick: OnTick(op); break;
      case OpKind::kLine:
        ++lines_this_tick_;
        ++lines_;
        if (lines_this_tick_ > 6 * kStepsPerTick) ADD_FAILURE() << "more than 30 lines in one tick";
        if (!in_tick_) ADD_FAILURE() << "a line outside every tick";
        break;
      case OpKind::kForeColor:
        if (!in_tick_) {
          ADD_FAILURE() << "pen set outside every tick";
        } else if (in_tick_ == 2) {
          EXPECT_EQ(op.value, Form1::kDesign.back_color) << "the eraser's pen is the background";
        } else {
          ExpectCycleColour(static_cast<ColorValue>(op.value));
        }
        break;
      case OpKind::kSetInterval:
        EXPECT_EQ(op.timer, 2) << "only Timer2's Interval is ever written";
        EXPECT_EQ(op.value, 25) << "Timer2 gets Timer1's Interval";
        EXPECT_GT(form_.state().settings.StepCount, Form1::kEraserDelay);
        break;
      case OpKind::kEnabled:
        EXPECT_EQ(op.timer, 1);
        EXPECT_EQ(op.value, 1);
        break;
      default: break;
    }
  }

  // At a tick delivery, and at the end of the run.
  void CheckState() {
    const AnimationState& s = form_.state();
    const SimHost::Stats& stats = host_->stats();
    // Each tick sets TickStep to 1 and loops while it is at most 5: 6 between ticks, whatever
    // failed inside.
    for (const Walker* w : {&s.drawer, &s.eraser}) {
      EXPECT_TRUE(w->TickStep == 0 || w->TickStep == kStepsPerTick + 1) << w->TickStep;
    }
    EXPECT_EQ(s.drawer.TickStep == 0, stats.drawer_ticks == 0);
    EXPECT_EQ(s.eraser.TickStep == 0, stats.eraser_ticks == 0);

    // The increment is a statement of its own that calls no host operation: only the 4-byte
    // maximum stops it.
    std::int64_t expected = std::min<std::int64_t>(
        scenario_.first_step_count + std::int64_t{kStepsPerTick} * static_cast<std::int64_t>(stats.drawer_ticks),
        kMaxStepCount);
    EXPECT_EQ(s.settings.StepCount, expected);
    EXPECT_GE(s.settings.StepCount, last_step_count_);
    last_step_count_ = s.settings.StepCount;

    ExpectColorCycle(s.colors);
    for (const Walker* w : {&s.drawer, &s.eraser}) {
      EXPECT_GE(w->orbit.RingAngle, 0);
      EXPECT_LE(w->orbit.RingAngle, 360);
      EXPECT_GE(w->orbit.SpinRate, 0);
      EXPECT_LE(w->orbit.SpinRate, 36);
    }
    EXPECT_LE(stats.max_pump_depth, 1u) << "a handler was re-entered through the pump";
    // After a full warm-up the eraser lags 20 ticks, far more than any jitter can swap.
    if (scenario_.first_step_count == 0) {
      EXPECT_LE(stats.eraser_ticks, stats.drawer_ticks) << "the eraser overtook the drawer";
    }

    // Both walkers step alike: what does not depend on the window is the same at the same step,
    // however many host operations failed in between.
    const std::int64_t drawer_step = std::int64_t{kStepsPerTick} * static_cast<std::int64_t>(stats.drawer_ticks);
    const std::int64_t eraser_step = std::int64_t{kStepsPerTick} * static_cast<std::int64_t>(stats.eraser_ticks);
    drawer_at_.emplace(drawer_step, s.drawer.orbit);
    if (auto it = drawer_at_.find(eraser_step); it != drawer_at_.end()) {
      const OrbitState& d = it->second;
      const OrbitState& e = s.eraser.orbit;
      EXPECT_EQ(e.RingAngle, d.RingAngle) << "step " << eraser_step;
      EXPECT_EQ(e.WobblePhase, d.WobblePhase) << "step " << eraser_step;
      EXPECT_EQ(e.SpinRate, d.SpinRate) << "step " << eraser_step;
      EXPECT_EQ(e.Speed, d.Speed) << "step " << eraser_step;
      EXPECT_EQ(e.SwingPhase, d.SwingPhase) << "step " << eraser_step;
      // The wobble sums the window's height, so it matches only while every read saw the same.
      if (!height_varied_) {
        EXPECT_EQ(e.WobbleOffset, d.WobbleOffset) << "step " << eraser_step;
      }
      drawer_at_.erase(drawer_at_.begin(), it);
    }
  }

  void NoteHeightMayVary() { height_varied_ = true; }
  bool ended() const { return ended_; }
  std::uint64_t lines() const { return lines_; }

 private:
  void OnTick(const HostOp& op) {
    CheckState();
    in_tick_ = op.timer;
    lines_this_tick_ = 0;
    if (op.timer == 2) {
      // The eraser starts from the drawer's 101st step on, not before.
      EXPECT_GT(form_.state().settings.StepCount, Form1::kEraserDelay);
    }
  }

  static void ExpectCycleColour(ColorValue c) {
    for (int shift : {0, 8, 16}) {
      int component = (c >> shift) & 0xFF;
      EXPECT_GE(component, dots::kLowestLevel / dots::kLevelScale) << c;
    }
    EXPECT_EQ(c >> 24, 0) << c;
  }

  static void ExpectColorCycle(const ColorCycle& c) {
    const bool started = c.RedStep != 0;
    const std::array<std::pair<std::int32_t, std::int32_t>, 3> channels = {
        std::pair{c.RedLevel, c.RedStep}, std::pair{c.GreenLevel, c.GreenStep},
        std::pair{c.BlueLevel, c.BlueStep}};
    const std::array<std::int32_t, 3> defaults = {dots::kRedStep, dots::kGreenStep, dots::kBlueStep};
    for (int i = 0; i < 3; ++i) {
      auto [level, step] = channels[static_cast<size_t>(i)];
      if (!started) {
        EXPECT_EQ(level, 0);
        EXPECT_EQ(step, 0);
        continue;
      }
      EXPECT_GE(level, dots::kLowestLevel);
      EXPECT_LE(level, dots::kComponentMax * dots::kLevelScale);
      EXPECT_EQ(std::abs(step), defaults[static_cast<size_t>(i)]);
    }
  }

  const Scenario& scenario_;
  const Form1& form_;
  const SimHost*& host_;
  bool ended_ = false;
  int in_tick_ = 0;
  int lines_this_tick_ = 0;
  std::uint64_t lines_ = 0;
  std::int32_t last_step_count_ = 0;
  bool height_varied_ = false;
  std::map<std::int64_t, OrbitState> drawer_at_;
};

struct Outcome {
  SimHost::Stats stats;
  std::array<std::uint64_t, kOpKindCount> failures{};
  std::uint64_t lines = 0;
  std::int64_t end_ms = 0;
  std::uint64_t stale_pixels = 0;
};

Outcome RunScenario(const Scenario& sc, std::uint64_t seed) {
  Outcome out;
  const SimHost* host_view = nullptr;
  Checker* checker_view = nullptr;
  SimHost::Options options;
  options.width_twips = sc.width;
  options.height_twips = sc.height;
  options.jitter_ms = sc.jitter_ms;
  options.overload_ms = sc.overload_ms;
  options.seed = seed;
  options.max_side_px = 64;  // a tiny framebuffer still shows stale dots
  std::mt19937_64 fail_rng(seed * 7919 + 1);
  options.fail = [&](OpKind kind, std::uint64_t) {
    bool fails = false;
    switch (sc.faults) {
      case Scenario::Faults::kNone: break;
      case Scenario::Faults::kRate:
        fails = std::generate_canonical<double, 53>(fail_rng) < sc.fail_rate;
        break;
      case Scenario::Faults::kAlways: fails = kind == sc.always_fails; break;
    }
    if (fails) ++out.failures[static_cast<size_t>(kind)];
    return fails;
  };
  options.on_op = [&](const HostOp& op) {
    if (checker_view) checker_view->OnOp(op);
  };

  SimHost host(Form1::kDesign, options);
  host_view = &host;
  Form1 form(host);
  form.mutable_state().settings.StepCount = sc.first_step_count;
  Checker checker(sc, form, host_view);
  checker_view = &checker;
  // A failed height read in one walker's wobble statement leaves its WobbleOffset behind the
  // other's for the rest of the orbit cycle; other failures leave the wobble alone.
  const bool height_reads_fail =
      sc.faults == Scenario::Faults::kRate ||
      (sc.faults == Scenario::Faults::kAlways && sc.always_fails == OpKind::kHeight);
  if (!sc.resizes.empty() || height_reads_fail) {
    checker.NoteHeightMayVary();
  }
  for (std::int64_t t : sc.clicks) host.QueueClick(t);
  for (const Scenario::Resize& r : sc.resizes) host.QueueResize(r.at, r.w, r.h);
  for (const Scenario::Suspend& p : sc.suspends) host.QueueSuspend(p.at, p.by);

  host.Run(form, sc.until_ms);
  checker.CheckState();
  // Once ended, nothing more runs, however long the host goes on.
  if (host.stats().ended) {
    const std::uint64_t ticks = host.stats().drawer_ticks + host.stats().eraser_ticks;
    host.Run(form, sc.until_ms + 10000);
    EXPECT_EQ(host.stats().drawer_ticks + host.stats().eraser_ticks, ticks);
  }
  EXPECT_EQ(checker.ended(), host.stats().ended);
  EXPECT_EQ(host.Calls(OpKind::kEnd), host.stats().ended ? 1u : 0u);

  out.stats = host.stats();
  out.lines = checker.lines();
  out.end_ms = host.NowMs();
  out.stale_pixels = host.framebuffer().StalePixels();
  return out;
}

bool AnyFailed(const Outcome& o, std::initializer_list<OpKind> kinds) {
  for (OpKind k : kinds) {
    if (o.failures[static_cast<size_t>(k)] > 0) return true;
  }
  return false;
}

std::uint64_t PropertyRuns() {
  // More runs on request (e.g. ZIBEL_PROPERTY_RUNS=100000 for a long hunt).
  if (const char* env = std::getenv("ZIBEL_PROPERTY_RUNS")) return std::strtoull(env, nullptr, 10);
  return 3000;
}

TEST(Form1Property, RandomHostsKeepEveryPromise) {
  const std::uint64_t runs = PropertyRuns();
  std::uint64_t ended = 0, erased = 0, drew = 0;
  for (std::uint64_t seed = 1; seed <= runs; ++seed) {
    const Scenario sc = MakeScenario(seed);
    SCOPED_TRACE(sc.Describe(seed));
    const Outcome o = RunScenario(sc, seed);
    const SimHost::Stats& st = o.stats;
    ended += st.ended;
    erased += st.eraser_ticks > 0;
    drew += o.lines > 0;

    // A click ends the run; without one nothing else does.
    if (sc.clicks.empty()) {
      EXPECT_FALSE(st.ended);
    }
    // A click queued well before the end is handled: at most the timers that fell due before
    // it (the lag is capped at 250 ms) and one slow handler come first.
    if (!sc.clicks.empty() && sc.clicks.front() + 300 + 12 * sc.overload_ms <= sc.until_ms) {
      EXPECT_TRUE(st.ended);
    }

    // Enabling Timer1 in Load is the only start: if that call failed nothing ever ticks.
    if (AnyFailed(o, {OpKind::kEnabled})) {
      EXPECT_EQ(st.drawer_ticks + st.eraser_ticks, 0u);
    }

    // Where no ring can be placed, nothing is drawn and the colour never moves.
    if (sc.resizes.empty() && !Placeable(sc.width, sc.height)) {
      EXPECT_EQ(o.lines, 0u);
    }

    // The trail (drawer steps minus eraser steps after every tick) keeps its length once the
    // eraser runs: the eraser ticks exactly as often as the drawer. Deliveries late by a whole
    // Interval or more can swap that many ticks of one timer with the other's, and so move the
    // trail by five steps per Interval of jitter, both ways, but never let it drift. A failed
    // Interval copy can only start the eraser later, which lengthens the trail but keeps it fixed.
    if (sc.first_step_count == 0 && st.trail_min) {
      const std::int64_t slack = kStepsPerTick * (sc.jitter_ms / Form1::kDesign.timer1.interval_ms);
      EXPECT_GE(*st.trail_min, 100 - slack);
      EXPECT_LE(*st.trail_max - *st.trail_min, 10 + 2 * slack);
      if (!AnyFailed(o, {OpKind::kGetInterval, OpKind::kSetInterval})) {
        EXPECT_LE(*st.trail_max, 110 + slack);
      }
    }

    // With a window that keeps a placeable size and a host that never fails, every lit pixel
    // belongs to a ring the eraser has yet to reach.
    if (sc.faults == Scenario::Faults::kNone && sc.resizes.empty() && Placeable(sc.width, sc.height)) {
      EXPECT_EQ(o.stale_pixels, 0u);
    }
    if (::testing::Test::HasFailure()) break;  // one seed's story is enough to read
  }
  // The generator must actually reach the interesting states, or the checks above are idle.
  EXPECT_GT(ended, runs / 10);
  EXPECT_GT(erased, runs / 4);
  EXPECT_GT(drew, runs / 4);
}

// Hand-picked hosts that the random ones may reach only rarely.
TEST(Form1Property, ClickDuringLoadEndsBeforeAnyTick) {
  Scenario sc;
  sc.until_ms = 5000;
  sc.clicks = {0};
  const Outcome o = RunScenario(sc, 1);
  EXPECT_TRUE(o.stats.ended);
  EXPECT_EQ(o.stats.drawer_ticks, 0u);
  EXPECT_EQ(o.lines, 0u);
}

TEST(Form1Property, ClickInsideEveryPhaseEndsAtOnce) {
  // Warm-up, trail, and with the step count saturated; a click lands between handlers or
  // inside the eraser's pump, and the end is the last thing the log shows (Checker).
  for (std::int32_t first : {0, kMaxStepCount - 3}) {
    for (std::int64_t at : {1, 260, 525, 600, 1013, 5000}) {
      Scenario sc;
      sc.until_ms = 6000;
      sc.first_step_count = first;
      sc.clicks = {at};
      SCOPED_TRACE(sc.Describe(0));
      const Outcome o = RunScenario(sc, 1);
      EXPECT_TRUE(o.stats.ended);
      EXPECT_EQ(o.end_ms, at);  // handlers take no time here: nothing delays the click
    }
  }
}

TEST(Form1Property, SaturatedStepCountKeepsTheAnimationGoing) {
  Scenario sc;
  sc.until_ms = 3000;
  sc.first_step_count = kMaxStepCount - 2;
  const Outcome o = RunScenario(sc, 1);  // the Checker sees StepCount stay at the maximum
  EXPECT_GT(o.stats.eraser_ticks, 100u);
  EXPECT_EQ(o.lines, (o.stats.drawer_ticks + o.stats.eraser_ticks) * 30);
  EXPECT_EQ(o.stale_pixels, 0u);
}

TEST(Form1Property, EveryOperationFailingAlwaysLeavesTheLoopsIntact) {
  for (int k = static_cast<int>(OpKind::kShow); k <= static_cast<int>(OpKind::kSetInterval); ++k) {
    Scenario sc;
    sc.until_ms = 3000;
    sc.faults = Scenario::Faults::kAlways;
    sc.always_fails = static_cast<OpKind>(k);
    SCOPED_TRACE(sc.Describe(0));
    const Outcome o = RunScenario(sc, 1);
    EXPECT_FALSE(o.stats.ended);
    const auto kind = static_cast<OpKind>(k);
    if (kind == OpKind::kEnabled) {
      EXPECT_EQ(o.stats.drawer_ticks, 0u);
    } else {
      EXPECT_EQ(o.stats.drawer_ticks, 120u);  // 3 s at 25 ms
    }
    // Without Timer1's Interval, or without a way to set Timer2's, the eraser never starts.
    if (kind == OpKind::kGetInterval || kind == OpKind::kSetInterval || kind == OpKind::kEnabled) {
      EXPECT_EQ(o.stats.eraser_ticks, 0u);
    } else {
      EXPECT_GT(o.stats.eraser_ticks, 90u);
    }
    // Without a size no ring is placed; without Line nothing is drawn.
    if (kind == OpKind::kWidth || kind == OpKind::kHeight || kind == OpKind::kLine) {
      EXPECT_EQ(o.lines, 0u);
    }
  }
}

}  // namespace
}  // namespace zibel
