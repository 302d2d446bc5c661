// The X11 host's parts that need no server: how far out a dot may be drawn in X's 16-bit
// coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "host/x11/x11_dots.hpp"

namespace zibel {
namespace {

// A request's x and y are 16-bit signed: at the limit, every rectangle of every dot shape must
// still have its corner in range, on both sides, for every pen drawn with rectangles; and the
// limit leaves no more room than the farthest pixel of a dot needs.
TEST(DotCoordinateLimit, LeavesADotExactlyTheRoomItNeedsInXsRange) {
  for (int width = 3; width <= 63; width += 2) {
    const int limit = DotCoordinateLimit(width);
    int reach = 0;  // the farthest pixel of any dot shape from its point, in x or y
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        for (const XRectangle& r : PenRectangles(width, dx, dy)) {
          reach = std::max({reach, -r.x, -r.y, r.x + r.width - 1, r.y + r.height - 1});
          for (int point : {limit, -limit}) {
            EXPECT_GE(point + r.x, -32768) << "width " << width;
            EXPECT_LE(point + r.x, 32767) << "width " << width;
            EXPECT_GE(point + r.y, -32768) << "width " << width;
            EXPECT_LE(point + r.y, 32767) << "width " << width;
          }
        }
      }
    }
    EXPECT_EQ(reach, width / 2 + 1) << "width " << width;
    EXPECT_EQ(limit + reach, 32767) << "width " << width;
  }
}

}  // namespace
}  // namespace zibel
