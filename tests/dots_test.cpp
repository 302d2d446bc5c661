#include "animation/dots.hpp"

#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace zibel {
namespace {

using testing::Count;
using testing::LinesOnly;
using testing::SimRun;

constexpr std::int32_t kAngleStep = 72;

TEST(ColorCycle, FirstCallSetsDefaultsAndAdvances) {
  ColorCycle c;
  AdvanceColorCycle(c);
  EXPECT_EQ(c, (ColorCycle{204, 215, 209, 4, 15, 9}));
  EXPECT_EQ(CycleColor(c), std::optional<ColorValue>(263172));
}

TEST(ColorCycle, TurnsAtTheBoundsAndKeepsExactBounds) {
  struct Case {
    ColorCycle before, after;
    const char* what;
  } cases[] = {
      {{12748, 200, 200, 4, 15, 9}, {12748, 215, 209, -4, 15, 9}, "red turns at the top"},
      {{100, 200, 200, -4, 15, 9}, {100, 215, 209, 4, 15, 9}, "red turns at the bottom"},
      {{200, 12735, 200, 4, 15, 9}, {204, 12750, 209, 4, 15, 9}, "12750 itself is valid"},
      {{200, 200, 109, 4, 15, -9}, {204, 215, 100, 4, 15, -9}, "100 itself is valid"},
  };
  for (const Case& c : cases) {
    ColorCycle cycle = c.before;
    AdvanceColorCycle(cycle);
    EXPECT_EQ(cycle, c.after) << c.what;
  }
}

TEST(ColorCycle, PeriodsAndTurningPoints) {
  ColorCycle c;
  std::vector<ColorCycle> history;  // history[k] is the state after call k + 1
  for (int call = 1; call <= 13000; ++call) {
    AdvanceColorCycle(c);
    history.push_back(c);
    ASSERT_GE(c.RedLevel, 100);
    ASSERT_LE(c.RedLevel, 12750);
    std::optional<ColorValue> color = CycleColor(c);
    ASSERT_TRUE(color);
  }
  auto period = [&](auto level_of) {
    for (size_t p = 1; p < 7000; ++p) {
      bool repeats = true;
      for (size_t k = 0; k + p < history.size() && repeats; ++k) {
        repeats = level_of(history[k]) == level_of(history[k + p]);
      }
      if (repeats) return p;
    }
    return size_t{0};
  };
  EXPECT_EQ(period([](const ColorCycle& s) { return s.RedLevel; }), 6326u);
  EXPECT_EQ(period([](const ColorCycle& s) { return s.BlueLevel; }), 2812u);
  EXPECT_EQ(period([](const ColorCycle& s) { return s.GreenLevel; }), 1686u);
  EXPECT_EQ(history[3137 - 1].RedLevel, 12748);
  EXPECT_EQ(history[3138 - 1].RedLevel, 12748);
  EXPECT_EQ(history[6300 - 1].RedLevel, 100);
  EXPECT_EQ(history[6301 - 1].RedLevel, 100);
}

TEST(ColorCycle, ComponentsRoundHalvesToEven) {
  struct Case {
    std::int32_t red, green, blue;
    ColorValue color;
  } cases[] = {
      {200, 125, 200, PackColor(4, 2, 4)},
      {200, 275, 200, PackColor(4, 6, 4)},
      {200, 200, 425, PackColor(4, 4, 8)},
      {200, 200, 875, PackColor(4, 4, 18)},
      {12750, 12750, 12750, PackColor(255, 255, 255)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CycleColor({c.red, c.green, c.blue, 4, 15, 9}), std::optional<ColorValue>(c.color))
        << c.red << "/" << c.green << "/" << c.blue;
  }
}

struct Segment {
  float x1, y1, x2, y2;
};

std::vector<Segment> DrawAndCollect(SimRun& run, SimHost& host, ColorCycle& cycle,
                                    const RingPlacement& ring, double angle, std::int16_t flag,
                                    std::int32_t angle_step = kAngleStep) {
  run.ops.clear();
  DrawDots(host, cycle, angle_step, ring, angle, flag);
  std::vector<Segment> segments;
  for (const HostOp& op : LinesOnly(run.ops)) segments.push_back({op.x1, op.y1, op.x2, op.y2});
  return segments;
}

TEST(DrawDots, ExampleRingOfRadius1000) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options());
  ColorCycle cycle;
  auto segments = DrawAndCollect(run, host, cycle, {7680, 5760, 1000}, 0.0, dots::kTrue);
  const int offsets[6][2] = {{1000, 0}, {309, 951}, {-809, 588}, {-809, -588}, {309, -951}, {1000, 0}};
  ASSERT_EQ(segments.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    float x = 7680.0f + offsets[i][0], y = 5760.0f + offsets[i][1];
    EXPECT_EQ(segments[i].x2, x) << "dot " << i;
    EXPECT_EQ(segments[i].y2, y) << "dot " << i;
    EXPECT_EQ(segments[i].x1, x - 1) << "dot " << i;
    EXPECT_EQ(segments[i].y1, y - 1) << "dot " << i;
  }
  EXPECT_EQ(segments[0].x1, 8679);
  EXPECT_EQ(segments[0].y1, 5759);
  // The pen is set once, before the dots, in the cycle's colour.
  ASSERT_EQ(run.ops.front().kind, OpKind::kForeColor);
  EXPECT_EQ(run.ops.front().value, 263172);
  EXPECT_EQ(Count(run.ops, OpKind::kForeColor), 1);
}

TEST(DrawDots, AnyFlagButMinusOnePaintsBackgroundAndStillAdvances) {
  for (std::int16_t flag : {std::int16_t{0}, std::int16_t{1}, std::int16_t{-2}}) {
    SimRun run;
    SimHost host(Form1::kDesign, run.Options());
    ColorCycle erasing, drawing;
    auto erased = DrawAndCollect(run, host, erasing, {7680, 5760, 1234}, 17.5, flag);
    EXPECT_EQ(run.ops.front().value, Form1::kDesign.back_color) << "flag " << flag;
    auto drawn = DrawAndCollect(run, host, drawing, {7680, 5760, 1234}, 17.5, dots::kTrue);
    EXPECT_EQ(erasing, drawing) << "flag " << flag;
    ASSERT_EQ(erased.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(erased[i].x2, drawn[i].x2);
      EXPECT_EQ(erased[i].y2, drawn[i].y2);
    }
  }
}

TEST(DrawDots, ZeroAndNegativeRadius) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options());
  ColorCycle cycle;
  for (const Segment& s : DrawAndCollect(run, host, cycle, {500, 400, 0}, 33.0, dots::kTrue)) {
    EXPECT_EQ(s.x1, 499);
    EXPECT_EQ(s.y1, 399);
    EXPECT_EQ(s.x2, 500);
    EXPECT_EQ(s.y2, 400);
  }
  auto positive = DrawAndCollect(run, host, cycle, {7680, 5760, 2000}, 10.0, dots::kTrue);
  auto negative = DrawAndCollect(run, host, cycle, {7680, 5760, -2000}, 10.0, dots::kTrue);
  ASSERT_EQ(positive.size(), negative.size());
  for (size_t i = 0; i < positive.size(); ++i) {
    EXPECT_EQ(positive[i].x2 - 7680, -(negative[i].x2 - 7680)) << "dot " << i;
    EXPECT_EQ(positive[i].y2 - 5760, -(negative[i].y2 - 5760)) << "dot " << i;
  }
}

TEST(DrawDots, FailingPenKeepsThePreviousColour) {
  for (OpKind failing : {OpKind::kForeColor, OpKind::kBackColor}) {
    SimRun run;
    SimHost host(Form1::kDesign, run.Options());
    ColorCycle cycle;
    DrawDots(host, cycle, kAngleStep, {7680, 5760, 1000}, 0.0, dots::kTrue);
    ColorValue before = host.pen();
    run.fail_always.insert(failing);
    auto segments = DrawAndCollect(run, host, cycle, {7680, 5760, 1000}, 0.0, dots::kFalse);
    EXPECT_EQ(host.pen(), before);
    EXPECT_EQ(segments.size(), 6u) << "the dots go out in the pen's old colour";
    EXPECT_GT(host.framebuffer().LitPixels(), 0u);
  }
}

TEST(DrawDots, FailingLineLosesOnlyThatDot) {
  SimRun run;
  run.fail_calls.insert({OpKind::kLine, 3});
  SimHost host(Form1::kDesign, run.Options());
  ColorCycle cycle;
  auto segments = DrawAndCollect(run, host, cycle, {7680, 5760, 1000}, 0.0, dots::kTrue);
  ASSERT_EQ(segments.size(), 5u);
  EXPECT_EQ(segments[2].x2, 7680 - 809) << "the fourth dot follows the second";
  EXPECT_EQ(host.Calls(OpKind::kLine), 6u);
}

TEST(DrawDots, FailedOffsetsAndPositionsReuseThePreviousValue) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options());
  ColorCycle cycle;
  // -2^31 * cos(about pi) is just above 2^31 - 1: the first dx fails and stays 0; dy still works.
  auto segments = DrawAndCollect(run, host, cycle, {0, 0, INT32_MIN}, 180.0, dots::kTrue);
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments[0].x2, 0.0f);
  // A position past the 4-byte range keeps the previous dot's (0 at the first).
  segments = DrawAndCollect(run, host, cycle, {INT32_MAX, 100, 1000}, 0.0, dots::kTrue);
  ASSERT_EQ(segments.size(), 6u);
  EXPECT_EQ(segments[0].x2, 0.0f) << "x overflowed at the first dot";
  EXPECT_EQ(segments[0].y2, 100.0f);
  EXPECT_EQ(segments[2].x2, static_cast<float>(INT32_MAX - 809));
  // x - 1 past the range: the segment cannot be formed and that dot is missing.
  segments = DrawAndCollect(run, host, cycle, {INT32_MIN, 0, 0}, 0.0, dots::kTrue);
  EXPECT_TRUE(segments.empty());
}

TEST(DrawDots, AngleStepZeroDrawsNoRingButAdvances) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options());
  ColorCycle cycle;
  auto segments = DrawAndCollect(run, host, cycle, {7680, 5760, 1000}, 0.0, dots::kTrue, 0);
  EXPECT_TRUE(segments.empty());
  EXPECT_EQ(cycle, (ColorCycle{204, 215, 209, 4, 15, 9}));
}

}  // namespace
}  // namespace zibel
