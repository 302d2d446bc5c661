#include "shared/dot_pixels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zibel {
namespace {

// The pixels a pen paints for a segment, as rows of '#' and '.' over [-reach, reach]^2.
std::vector<std::string> Picture(const PenShape& pen, int x1, int y1, int x2, int y2, int reach) {
  const int side = 2 * reach + 1;
  std::vector<std::string> rows(static_cast<size_t>(side), std::string(static_cast<size_t>(side), '.'));
  pen.Segment(x1 + reach, y1 + reach, x2 + reach, y2 + reach, side, side, [&](const PixelRect& r) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        char& c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        c = c == '.' ? '#' : '2';  // '2': painted twice, rectangles overlap
      }
    }
  });
  return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

TEST(DotPixels, TwipsRoundToTheNearestPixelHalvesToEven) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double twips, per_pixel;
    std::optional<std::int32_t> pixel;
  } cases[] = {
      {0, 15, 0},        {7.5, 15, 0},       {22.5, 15, 2},       {37.5, 15, 2},
      {-7.5, 15, 0},     {-22.5, 15, -2},    {7.49, 15, 0},       {7.51, 15, 1},
      {300, 15, 20},     {7.5, 7.5, 1},      {11.25, 7.5, 2},     {18.75, 7.5, 2},
      {1e30, 15, 16383}, {-kInf, 15, -16383}, {kInf, 15, 16383}, {kNaN, 15, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwipsToPixel(c.twips, c.per_pixel, 16383), c.pixel) << c.twips << " twips at " << c.per_pixel;
  }
}

TEST(DotPixels, AnElevenPixelDotIsTheRoundPatchOfNinetySevenPixels) {
  const PenShape pen(11);
  const std::vector<std::string> expected = {
      "...#####...",
      "..#######..",
      ".#########.",
      "###########",
      "###########",
      "###########",
      "###########",
      "###########",
      ".#########.",
      "..#######..",
      "...#####...",
  };
  EXPECT_EQ(Joined(Picture(pen, 0, 0, 0, 0, 5)), Joined(expected));
  int pixels = 0;
  for (const PixelRect& r : pen.Dot(*DotShapeIndex(0, 0))) pixels += r.width * r.height;
  EXPECT_EQ(pixels, 97);
  EXPECT_EQ(pen.Dot(*DotShapeIndex(0, 0)).size(), 7u) << "equal rows are merged into one rectangle";
}

// Against a floating-point measure of the same rule, for every dot shape and several widths:
// no pixel twice, none missing, none extra. (Whole-pixel segments never put a pixel centre
// exactly on the pen's edge for odd widths, so doubles decide these without doubt.)
TEST(DotPixels, EveryDotShapeIsThePixelsWithinHalfTheWidthOfTheSegment) {
  for (int width : {1, 3, 4, 11, 12, 31}) {
    const PenShape pen(width);
    const int reach = width / 2 + 2;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        std::vector<std::string> got = Picture(pen, 0, 0, dx, dy, reach);
        for (int y = -reach; y <= reach; ++y) {
          for (int x = -reach; x <= reach; ++x) {
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp((x * dx + y * dy) / len2, 0.0, 1.0) : 0.0;
            const double d = std::hypot(x - t * dx, y - t * dy);
            const char want = d <= width / 2.0 + 1e-9 ? '#' : '.';
            ASSERT_EQ(got[static_cast<size_t>(y + reach)][static_cast<size_t>(x + reach)], want)
                << "width " << width << ", dot (" << dx << "," << dy << "), pixel (" << x << "," << y
                << "), distance " << d << "\n" << Joined(got);
          }
        }
      }
    }
  }
}

TEST(DotPixels, SegmentsAreClippedAndLongOnesFollowTheSameRule) {
  const PenShape pen(11);
  // A dot in the corner of a 4x3 buffer: only what lies inside comes out.
  std::vector<PixelRect> corner;
  pen.Segment(0, 0, 0, 0, 4, 3, [&](const PixelRect& r) { corner.push_back(r); });
  EXPECT_EQ(corner, (std::vector<PixelRect>{{0, 0, 4, 3}}));
  int far = 0;
  pen.Segment(-kFarPixel, kFarPixel, -kFarPixel, kFarPixel, 4, 3, [&](const PixelRect&) { ++far; });
  EXPECT_EQ(far, 0);
  // A longer horizontal segment with a 5-pixel pen: a band, rounded at the ends.
  const std::vector<std::string> expected = {
      "..#######..",
      ".#########.",
      ".#########.",
      ".#########.",
      "..#######..",
  };
  std::vector<std::string> band = Picture(PenShape(5), -2, 0, 2, 0, 5);
  EXPECT_EQ(band[2], std::string(11, '.'));
  EXPECT_EQ(band[8], std::string(11, '.'));
  band = std::vector<std::string>(band.begin() + 3, band.begin() + 8);
  EXPECT_EQ(Joined(band), Joined(expected));
  // Across the whole far range: the band through a small buffer, no overflow on the way.
  std::vector<PixelRect> across;
  pen.Segment(-kFarPixel, 1, kFarPixel, 1, 8, 3, [&](const PixelRect& r) { across.push_back(r); });
  EXPECT_EQ(across, (std::vector<PixelRect>{{0, 0, 8, 3}}));
}

}  // namespace
}  // namespace zibel
