#include "host/sim/sim_framebuffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zibel {
namespace {

constexpr ColorValue kBlack = 0;
constexpr ColorValue kRed = 255;
constexpr ColorValue kBlue = 255 * 65536;

// A 40x30-pixel window: 600x450 twips.
SimFramebuffer Tiny() {
  SimFramebuffer fb(kBlack, 11, 4096);
  fb.Resize(600, 450);
  return fb;
}

// A dot as the program draws it: from one twip up and left of (x, y) to (x, y).
void Dot(SimFramebuffer& fb, double x, double y, ColorValue c) { fb.Line(x - 1, y - 1, x, y, c); }

// The window paints exactly the shared pen's pixels, at the pixels nearest the segment's ends.
TEST(SimFramebuffer, ADotIsThePensShapeAtTheNearestPixels) {
  struct Case {
    double x, y;     // the dot, in twips (its segment starts a twip up and left)
    int px, py;      // the pixel nearest the segment's start
    int dx, dy;      // and how far the end's pixel lies from it
  } cases[] = {
      {300, 225, 20, 15, 0, 0},   // both ends round to pixel (20, 15)
      {308, 225, 20, 15, 1, 0},   // 307/15 = 20.47 and 308/15 = 20.53: one pixel apart
      {308, 233, 20, 15, 1, 1},
      {8, 8, 0, 0, 1, 1},         // at the corner: clipped to the window
  };
  const PenShape pen(11);
  for (const Case& c : cases) {
    SimFramebuffer fb = Tiny();
    Dot(fb, c.x, c.y, kRed);
    std::vector<ColorValue> expected(40 * 30, kBlack);
    pen.Segment(c.px, c.py, c.px + c.dx, c.py + c.dy, 40, 30, [&](const PixelRect& r) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) expected[static_cast<size_t>(y) * 40 + x] = kRed;
      }
    });
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(fb.At(x, y), expected[static_cast<size_t>(y) * 40 + x])
            << "dot at (" << c.x << ", " << c.y << "): pixel (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(SimFramebuffer, SegmentsOverwriteAndTheBackgroundRestoresExactly) {
  SimFramebuffer fb = Tiny();
  Dot(fb, 300, 225, kRed);
  Dot(fb, 330, 225, kBlue);  // two pixels to the right: the dots overlap
  EXPECT_EQ(fb.At(21, 15), kBlue) << "the later segment wins where they overlap";
  EXPECT_EQ(fb.At(15, 15), kRed);
  Dot(fb, 330, 225, kBlack);
  Dot(fb, 300, 225, kBlack);
  EXPECT_EQ(fb.LitPixels(), 0u) << "painting the same dots in the background leaves nothing";
}

TEST(SimFramebuffer, DotsAtTheEdgeAreClippedAndFarAwayOnesIgnored) {
  SimFramebuffer fb = Tiny();
  Dot(fb, 0, 0, kRed);
  EXPECT_EQ(fb.At(0, 0), kRed);
  EXPECT_GT(fb.LitPixels(), 15u);
  EXPECT_LT(fb.LitPixels(), 40u) << "only a quarter of the dot is on the window";
  std::uint64_t before = fb.LitPixels();
  Dot(fb, -2e9, 3e9, kRed);
  Dot(fb, 1e30, 1e30, kRed);
  fb.Line(NAN, 0, 1, 1, kRed);
  EXPECT_EQ(fb.LitPixels(), before);
}

TEST(SimFramebuffer, LiveGroupsTellTheTrailFromWhatWasLeftBehind) {
  SimFramebuffer fb = Tiny();
  fb.Line(299, 224, 300, 225, kRed, 1);  // group 1 (tick 1)
  fb.Line(149, 149, 150, 150, kRed, 2);  // group 2 (tick 2)
  EXPECT_EQ(fb.StalePixels(), 0u);
  fb.RetireThrough(1);  // tick 1 is over, but its dot was never painted out
  EXPECT_GT(fb.StalePixels(), 80u);
  Dot(fb, 300, 225, kBlack);
  EXPECT_EQ(fb.StalePixels(), 0u);
  EXPECT_EQ(fb.LiveSegments(), 1u);
}

TEST(SimFramebuffer, ResizeKeepsTheOverlapAndDegenerateSizesHaveNoPixels) {
  SimFramebuffer fb = Tiny();
  Dot(fb, 75, 75, kRed);  // pixel (5, 5)
  fb.Resize(300, 300);
  EXPECT_EQ(fb.width(), 20);
  EXPECT_EQ(fb.At(5, 5), kRed);
  for (float bad : {0.0f, -15.0f, NAN, INFINITY}) {
    SimFramebuffer none(kBlack, 11, 4096);
    none.Resize(bad, 300);
    EXPECT_EQ(none.width(), 0) << bad;
    Dot(none, 10, 10, kRed);
    EXPECT_EQ(none.LitPixels(), 0u) << bad;
  }
  SimFramebuffer huge(kBlack, 11, 64);
  huge.Resize(1e12f, 1e12f);
  EXPECT_EQ(huge.width(), 64) << "capped";
}

}  // namespace
}  // namespace zibel
