// The whole program, Form1 and both walkers, on the simulated host.
#include "window/form1.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "sim_fixture.hpp"

namespace zibel {
namespace {

using testing::Count;
using testing::LinesOnly;
using testing::SameSegment;
using testing::SimRun;
using testing::TicksOf;

struct Program {
  SimRun run;
  SimHost host;
  Form1 form;
  explicit Program(SimRun prepared = {}, float width = 15360, float height = 11520)
      : run(std::move(prepared)), host(Form1::kDesign, run.Options(width, height)), form(host) {}
  // Options() captured `run` by address: keep Program where it was made.
  Program(const Program&) = delete;
};

TEST(Load, ShowsMaximizesPumpsSetsSettingsThenEnablesTimer1) {
  Program p;
  p.host.Run(p.form, 0);
  EXPECT_EQ(p.run.Lines(), (std::vector<std::string>{"show", "state 2", "pump", "enabled 1 1"}));
  const Settings& s = p.form.state().settings;
  EXPECT_EQ(s.AngleStep, 72);
  EXPECT_EQ(s.EraserDelay, 100);
  EXPECT_EQ(s.StepCount, 0);
  EXPECT_EQ(s.BaseSpeed, 0.05);
}

TEST(Load, AFailingStepIsSkippedAndTheRestRuns) {
  for (OpKind failing : {OpKind::kShow, OpKind::kWindowState, OpKind::kPump}) {
    SimRun run;
    run.fail_always.insert(failing);
    Program p(std::move(run));
    p.host.Run(p.form, 100);
    EXPECT_EQ(p.form.state().settings.AngleStep, 72) << "failing op " << static_cast<int>(failing);
    EXPECT_EQ(p.host.stats().drawer_ticks, 4u) << "failing op " << static_cast<int>(failing);
  }
  // Timer1 cannot be enabled: nothing ever ticks, the window stays in its background colour.
  SimRun run;
  run.fail_always.insert(OpKind::kEnabled);
  Program p(std::move(run));
  p.host.Run(p.form, 5000);
  EXPECT_EQ(p.host.stats().drawer_ticks, 0u);
  EXPECT_EQ(p.host.framebuffer().LitPixels(), 0u);
}

TEST(Walkers, WarmUpLeavesTimer2IdleThenEveryStepFrom101AssignsIt) {
  Program p;
  p.host.Run(p.form, 500);  // drawer ticks 1..20
  EXPECT_EQ(p.host.stats().drawer_ticks, 20u);
  EXPECT_EQ(Count(p.run.ops, OpKind::kSetInterval), 0);
  EXPECT_EQ(Count(p.run.ops, OpKind::kLine), 20 * 5 * 6) << "six segments per ring";
  EXPECT_EQ(p.host.schedule().Interval(TimerId::Timer2), 0);

  p.run.ops.clear();
  p.host.Run(p.form, 525);  // the 21st tick: steps 101..105
  std::vector<std::string> lines = p.run.Lines();
  ASSERT_EQ(lines.front(), "tick 1 525");
  // Each step: the assignment, then its ring (the pen, six segments).
  for (int step = 0; step < 5; ++step) {
    EXPECT_EQ(lines[1 + step * 8], "interval 2 25") << "step " << 101 + step;
    EXPECT_EQ(lines[2 + step * 8].rfind("pen ", 0), 0u) << "step " << 101 + step;
  }
  EXPECT_EQ(p.form.state().settings.StepCount, 105);
  EXPECT_EQ(p.form.state().drawer.TickStep, 6);

  p.run.ops.clear();
  p.host.Run(p.form, 550);  // drawer tick 22 goes first on the tie, then the eraser's first
  std::vector<std::string> after = p.run.Lines();
  EXPECT_EQ(after.front(), "tick 1 550");
  EXPECT_EQ(Count(p.run.ops, OpKind::kSetInterval), 5);
  EXPECT_EQ(TicksOf(p.run.ops, 2).size(), 1u);
}

TEST(Walkers, EraserTickMPaintsOutExactlyTheRingsOfDrawerTickM) {
  Program p;
  p.host.Run(p.form, 4000);
  auto drawer = TicksOf(p.run.ops, 1);
  auto eraser = TicksOf(p.run.ops, 2);
  ASSERT_GT(eraser.size(), 100u);
  for (size_t m = 0; m < eraser.size(); ++m) {
    auto drawn = LinesOnly(drawer[m]);
    auto erased = LinesOnly(eraser[m]);
    ASSERT_EQ(erased.size(), drawn.size()) << "tick " << m + 1;
    for (size_t i = 0; i < drawn.size(); ++i) {
      ASSERT_TRUE(SameSegment(drawn[i], erased[i])) << "tick " << m + 1 << " segment " << i;
    }
    for (const HostOp& op : eraser[m]) {
      if (op.kind == OpKind::kForeColor) {
        ASSERT_EQ(op.value, Form1::kDesign.back_color);
      }
    }
    ASSERT_EQ(eraser[m].back().kind, OpKind::kPump) << "the eraser pumps after its steps";
  }
}

TEST(Walkers, TrailStaysWithin100To110AndLeavesNothingBehind) {
  struct Case {
    std::int64_t jitter_ms;
    std::uint64_t seed;
  } cases[] = {{0, 1}, {10, 1}, {10, 2}, {20, 3}};
  for (const Case& c : cases) {
    SimRun run;
    SimHost::Options options = run.Options();
    options.on_op = nullptr;
    options.jitter_ms = c.jitter_ms;
    options.seed = c.seed;
    SimHost host(Form1::kDesign, options);
    Form1 form(host);
    host.Run(form, 300000);
    const SimHost::Stats& s = host.stats();
    ASSERT_TRUE(s.trail_min && s.trail_max);
    EXPECT_GE(*s.trail_min, 100) << "jitter " << c.jitter_ms << " seed " << c.seed;
    EXPECT_LE(*s.trail_max, 110) << "jitter " << c.jitter_ms << " seed " << c.seed;
    EXPECT_GT(host.framebuffer().LitPixels(), 0u);
    EXPECT_EQ(host.framebuffer().StalePixels(), 0u) << "jitter " << c.jitter_ms;
  }
}

TEST(Click, EndsAtOnceInEveryPhase) {
  struct Case {
    std::int64_t at_ms;
    const char* phase;
    std::vector<std::string> tail;  // the log's last lines
  } cases[] = {
      {0, "inside the Load handler's pump", {"show", "state 2", "pump", "end"}},
      {10, "before the first tick", {"pump", "enabled 1 1", "end"}},
      {300, "warm-up, between drawer ticks", {"end"}},
      {550, "inside the eraser's pump", {"pump", "end"}},
      {60000, "trail", {"pump", "end"}},
  };
  for (const Case& c : cases) {
    Program p;
    p.host.QueueClick(c.at_ms);
    p.host.Run(p.form, 100000);
    std::vector<std::string> lines = p.run.Lines();
    ASSERT_GE(lines.size(), c.tail.size());
    std::vector<std::string> tail(lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()), lines.end());
    EXPECT_EQ(tail, c.tail) << c.phase;
    EXPECT_TRUE(p.host.stats().ended) << c.phase;
    EXPECT_EQ(p.host.NowMs(), c.at_ms) << c.phase << ": nothing ran after the click";
  }
  // In the Load handler's pump the settings and Timer1 are never reached.
  Program p;
  p.host.QueueClick(0);
  p.host.Run(p.form, 1000);
  EXPECT_EQ(p.form.state().settings.AngleStep, 0);
  EXPECT_EQ(p.host.schedule().Enabled(TimerId::Timer1), false);
  // In the eraser's pump: the click comes after the eraser's fifth ring.
  Program q;
  q.host.QueueClick(550);
  q.host.Run(q.form, 1000);
  auto eraser = TicksOf(q.run.ops, 2);
  ASSERT_EQ(eraser.size(), 1u);
  EXPECT_EQ(Count(eraser[0], OpKind::kLine), 30);
  EXPECT_EQ(q.run.ops.back().kind, OpKind::kEnd);
}

TEST(Walkers, StepCountSaturatesAndTheAnimationGoesOn) {
  Program p;
  p.form.mutable_state().settings.StepCount = INT_MAX - 3;
  p.host.Run(p.form, 1000);
  EXPECT_EQ(p.form.state().settings.StepCount, INT_MAX);
  auto drawer = TicksOf(p.run.ops, 1);
  ASSERT_EQ(drawer.size(), 40u);
  EXPECT_EQ(Count(drawer.back(), OpKind::kSetInterval), 5) << "the eraser keeps its Interval";
  EXPECT_EQ(Count(drawer.back(), OpKind::kLine), 30) << "the rings go on";
  EXPECT_GT(TicksOf(p.run.ops, 2).size(), 30u);
}

TEST(Walkers, AFailedIntervalReadOrAssignmentSkipsOnlyThatStep) {
  for (OpKind failing : {OpKind::kGetInterval, OpKind::kSetInterval}) {
    SimRun run;
    run.fail_calls.insert({failing, 2});  // the 102nd drawer step's
    Program p(std::move(run));
    p.host.Run(p.form, 550);
    auto drawer = TicksOf(p.run.ops, 1);
    ASSERT_EQ(drawer.size(), 22u);
    EXPECT_EQ(Count(drawer[20], OpKind::kSetInterval), 4) << static_cast<int>(failing);
    EXPECT_EQ(Count(drawer[21], OpKind::kSetInterval), 5) << static_cast<int>(failing);
    EXPECT_EQ(TicksOf(p.run.ops, 2).size(), 1u) << "the eraser started all the same";
  }
}

TEST(Walkers, AnUnplacedRingIsNotDrawnButTheWalkersStayInStep) {
  SimRun run;
  run.fail_calls.insert({OpKind::kWidth, 3});  // the drawer's third step cannot be placed
  Program p(std::move(run));
  Program reference;
  p.host.Run(p.form, 2000);
  reference.host.Run(reference.form, 2000);

  auto first = TicksOf(p.run.ops, 1)[0];
  EXPECT_EQ(Count(first, OpKind::kForeColor), 4) << "no pen, no dots, no colour advance";
  EXPECT_EQ(Count(first, OpKind::kLine), 24);
  auto erased = TicksOf(p.run.ops, 2)[0];
  EXPECT_EQ(Count(erased, OpKind::kLine), 30) << "the eraser paints every ring of the tick";
  // The records moved on: the rings after the failure are where they would have been.
  auto expected = LinesOnly(TicksOf(reference.run.ops, 1)[0]);
  auto drawn = LinesOnly(first);
  for (size_t i = 0; i < drawn.size(); ++i) {
    size_t j = i < 12 ? i : i + 6;
    EXPECT_TRUE(SameSegment(drawn[i], expected[j])) << "segment " << i;
  }
  EXPECT_EQ(p.form.state().drawer.orbit, reference.form.state().drawer.orbit);
  EXPECT_EQ(p.host.framebuffer().StalePixels(), 0u);
}

TEST(Walkers, AFailedPumpReturnsAsUsual) {
  SimRun run;
  run.fail_when = [](OpKind kind, std::uint64_t n) { return kind == OpKind::kPump && n >= 2; };
  Program p(std::move(run));
  p.host.Run(p.form, 10000);
  EXPECT_EQ(Count(p.run.ops, OpKind::kPump), 1) << "only the Load handler's pump went through";
  EXPECT_GE(*p.host.stats().trail_min, 100);
  EXPECT_LE(*p.host.stats().trail_max, 110);
  EXPECT_EQ(p.host.framebuffer().StalePixels(), 0u);
}

TEST(Walkers, AResizeStrandsTheRingsInFlightUntilBothWalkersRestartTheCycle) {
  Program p;
  p.host.QueueResize(5000, 12000, 9000);
  p.host.Run(p.form, 1300000);
  auto drawer = TicksOf(p.run.ops, 1);
  auto eraser = TicksOf(p.run.ops, 2);
  // The centre of a tick's first ring: five evenly spaced offsets sum to zero, up to rounding.
  auto centre = [](const std::vector<HostOp>& tick) {
    auto lines = LinesOnly(tick);
    float x = 0, y = 0;
    for (int i = 0; i < 5; ++i) x += lines[i].x2, y += lines[i].y2;
    return std::pair{x / 5, y / 5};
  };
  // Drawer tick 199 ran before the change, tick 200 (at 5000 ms) after it, on the new centre.
  EXPECT_NEAR(centre(drawer[198]).first, 7680, 1);
  EXPECT_NEAR(centre(drawer[198]).second, 5760, 1);
  EXPECT_NEAR(centre(drawer[199]).first, 6000, 1);
  EXPECT_NEAR(centre(drawer[199]).second, 4500, 1);
  // The eraser replays tick 191, drawn before the change, about the new centre: it misses it.
  EXPECT_NEAR(centre(drawer[190]).first, 7680, 1);
  EXPECT_NEAR(centre(eraser[190]).first, 6000, 1);
  EXPECT_NEAR(centre(eraser[190]).second, 4500, 1);
  // From the drawer's new cycle on (tick 48001) the eraser meets the drawer's rings again.
  for (size_t m : {size_t{48001}, size_t{48100}, size_t{50000}}) {
    auto d = LinesOnly(drawer[m]);
    auto e = LinesOnly(eraser[m]);
    ASSERT_EQ(d.size(), e.size());
    for (size_t i = 0; i < d.size(); ++i) EXPECT_TRUE(SameSegment(d[i], e[i])) << m << "/" << i;
  }
  EXPECT_GT(p.host.framebuffer().StalePixels(), 0u) << "the stranded rings stay on the window";
}

}  // namespace
}  // namespace zibel
