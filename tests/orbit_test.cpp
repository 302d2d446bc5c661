#include "animation/orbit.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "sim_fixture.hpp"

namespace zibel {
namespace {

using testing::SimRun;

constexpr double kBaseSpeed = 0.05;

TEST(StepOrbit, FirstThreeStepsOnA15360By11520Window) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options(15360, 11520));
  OrbitState o;
  struct Expected {
    std::int32_t radius;
    double ring_angle;
  } expected[] = {{8, 0.00015}, {20, 0.00045}, {37, 0.0009}};
  for (int step = 0; step < 3; ++step) {
    StepOrbit(o, kBaseSpeed, host);
    std::optional<RingPlacement> ring = PlaceRing(o, host);
    ASSERT_TRUE(ring) << "step " << step + 1;
    EXPECT_EQ(ring->CenterX, 7680) << "step " << step + 1;
    EXPECT_EQ(ring->CenterY, 5760) << "step " << step + 1;
    EXPECT_EQ(ring->Radius, expected[step].radius) << "step " << step + 1;
    EXPECT_NEAR(o.RingAngle, expected[step].ring_angle, 1e-15) << "step " << step + 1;
    if (step == 0) {
      EXPECT_EQ(o.SwingPhase, 0.0005);
      EXPECT_EQ(o.Speed, 0.05 + 0.000001 / 0.05);
      EXPECT_NEAR(o.Speed, 0.05002, 1e-15);
      EXPECT_EQ(o.WobblePhase, o.Speed);
      EXPECT_EQ(o.SpinRate, 0.00015);
      EXPECT_NEAR(o.WobbleOffset, 4.8018, 1e-4);
    }
  }
}

// One walk through a whole cycle and into the next checks what only a whole cycle shows.
TEST(StepOrbit, WholeCycleRestartsOnStep240000AndRepeats) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options(15360, 11520));
  OrbitState o;
  std::optional<RingPlacement> first_ring;
  OrbitState after_first;
  int wraps = 0, first_wrap = 0;
  std::int32_t radius_min = 0, radius_max = 0;
  double angle_max = 0;
  OrbitState before_restart;
  for (int step = 1; step <= 240000; ++step) {
    double before = o.RingAngle;
    StepOrbit(o, kBaseSpeed, host);
    std::optional<RingPlacement> ring = PlaceRing(o, host);
    ASSERT_TRUE(ring) << "step " << step;
    if (step == 1) {
      first_ring = ring;
      after_first = o;
    }
    if (step < 240000 && o.RingAngle < before) {
      ++wraps;
      if (first_wrap == 0) first_wrap = step;
    }
    angle_max = std::max(angle_max, o.RingAngle);
    radius_min = std::min(radius_min, ring->Radius);
    radius_max = std::max(radius_max, ring->Radius);
    if (step == 239999) before_restart = o;
    if (step == 240000) {
      EXPECT_EQ(o, OrbitState{}) << "the restart step leaves the record all zero";
      EXPECT_EQ(ring->CenterX, 7680);
      EXPECT_EQ(ring->CenterY, 5760);
      EXPECT_EQ(ring->Radius, 0);
      EXPECT_EQ(o.RingAngle, 0);
    }
  }
  EXPECT_EQ(first_wrap, 2191);
  EXPECT_EQ(wraps, 11999);
  EXPECT_LE(angle_max, 360);
  EXPECT_EQ(radius_min, -5798);
  EXPECT_EQ(radius_max, 9634);
  EXPECT_NEAR(before_restart.Speed, 0.69462, 1e-5);
  EXPECT_NEAR(before_restart.WobblePhase, 111677, 1);
  EXPECT_NEAR(before_restart.SwingPhase, 119.9995, 1e-6);
  EXPECT_NEAR(before_restart.SpinRate, 35.99985, 1e-6);

  // Step 240001 is step 1 again, to the last bit.
  StepOrbit(o, kBaseSpeed, host);
  std::optional<RingPlacement> again = PlaceRing(o, host);
  EXPECT_EQ(std::memcmp(&o, &after_first, sizeof o), 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Radius, first_ring->Radius);
}

TEST(PlaceRing, CentresRoundHalvesToEven) {
  struct Case {
    float width, height;
    std::int32_t center_x, center_y;
  } cases[] = {{15345, 11505, 7672, 5752}, {15347, 11507, 7674, 5754}, {15360, 11520, 7680, 5760}};
  for (const Case& c : cases) {
    SimRun run;
    SimHost host(Form1::kDesign, run.Options(c.width, c.height));
    std::optional<RingPlacement> ring = PlaceRing(OrbitState{}, host);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->CenterX, c.center_x) << "width " << c.width;
    EXPECT_EQ(ring->CenterY, c.center_y) << "height " << c.height;
  }
}

TEST(PlaceRing, ReadsWidthThenHeightTwiceAndFailsAsAWhole) {
  // Each of the three reads, failed in turn, abandons the placement.
  for (auto failing : {std::pair{OpKind::kWidth, 1}, std::pair{OpKind::kHeight, 1},
                       std::pair{OpKind::kHeight, 2}}) {
    SimRun run;
    run.fail_calls.insert({failing.first, static_cast<std::uint64_t>(failing.second)});
    SimHost host(Form1::kDesign, run.Options());
    EXPECT_FALSE(PlaceRing(OrbitState{}, host)) << "failed read #" << failing.second;
  }
  SimRun run;
  SimHost host(Form1::kDesign, run.Options());
  ASSERT_TRUE(PlaceRing(OrbitState{}, host));
  EXPECT_EQ(host.Calls(OpKind::kWidth), 1u);
  EXPECT_EQ(host.Calls(OpKind::kHeight), 2u);
}

TEST(PlaceRing, ConversionsOutOfRangeFail) {
  struct Case {
    float width, height;
  } cases[] = {{1e12f, 11520}, {15360, 1e12f}, {std::nanf(""), 11520}, {15360, std::nanf("")}};
  for (const Case& c : cases) {
    SimRun run;
    SimHost host(Form1::kDesign, run.Options(c.width, c.height));
    EXPECT_FALSE(PlaceRing(OrbitState{}, host)) << c.width << "x" << c.height;
  }
}

TEST(StepOrbit, FailedHeightReadKeepsTheWobbleAndMovesTheRest) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options());
  OrbitState reference, o;
  StepOrbit(reference, kBaseSpeed, host);
  run.fail_always.insert(OpKind::kHeight);
  StepOrbit(o, kBaseSpeed, host);
  EXPECT_EQ(o.WobbleOffset, 0);
  OrbitState without_wobble = reference;
  without_wobble.WobbleOffset = 0;
  EXPECT_EQ(o, without_wobble);
}

TEST(StepOrbit, RecordsUnderTheSameSizeAgreeToTheLastBit) {
  SimRun run;
  SimHost host(Form1::kDesign, run.Options(28800, 16200));
  OrbitState a, b;
  for (int i = 0; i < 5000; ++i) StepOrbit(a, kBaseSpeed, host);
  for (int i = 0; i < 5000; ++i) StepOrbit(b, kBaseSpeed, host);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace
}  // namespace zibel
