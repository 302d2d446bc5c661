#include "host/sim_framebuffer.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(SimFramebuffer, ADotIsARoundPatchElevenPixelsAcross) {
  SimFramebuffer fb = Tiny();
  ASSERT_EQ(fb.width(), 40);
  ASSERT_EQ(fb.height(), 30);
  Dot(fb, 300, 225, kRed);  // pixel (20, 15)
  int min_x = 99, max_x = -1, min_y = 99, max_y = -1;
  for (int y = 0; y < fb.height(); ++y) {
    for (int x = 0; x < fb.width(); ++x) {
      double d = std::hypot(x + 0.5 - 20, y + 0.5 - 15);
      if (d <= 4.5) {
        EXPECT_EQ(fb.At(x, y), kRed) << "pixel (" << x << ", " << y << ") inside the dot";
      }
      if (d >= 6) {
        EXPECT_EQ(fb.At(x, y), kBlack) << "pixel (" << x << ", " << y << ") outside the dot";
      }
      if (fb.At(x, y) == kRed) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
    }
  }
  EXPECT_LE(max_x - min_x + 1, 11) << "width in pixels";
  EXPECT_GE(max_x - min_x + 1, 10) << "width in pixels";
  EXPECT_LE(max_y - min_y + 1, 11) << "height in pixels";
  EXPECT_GE(max_y - min_y + 1, 10) << "height in pixels";
  EXPECT_NEAR(static_cast<double>(fb.LitPixels()), M_PI * 5.5 * 5.5, 12);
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
