// The X11 host's parts that need no server: which monitor the window covers, and how far out a
// dot may be drawn in X's 16-bit coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "host/x11/x11_dots.hpp"
#include "host/x11/x11_monitors.hpp"

namespace zibel {
namespace {

TEST(ChooseMonitor, KeepsItsOwnThenPrimaryThenPointerThenFirst) {
  // Two side by side, 640x480 then 800x600; names 10 and 11.
  const MonitorArea left{10, 0, 0, 640, 480, false}, right{11, 640, 0, 800, 600, false};
  MonitorArea right_primary = right, left_primary = left;
  right_primary.primary = left_primary.primary = true;
  const MonitorArea empty_primary{12, 0, 0, 0, 0, true};  // a monitor with no area yet
  const MonitorArea over_both{13, 320, 0, 640, 480, false};  // a client's, across the seam
  struct Case {
    const char* what;
    std::vector<MonitorArea> monitors;
    std::optional<std::uint64_t> keep;
    std::optional<ScreenPoint> pointer;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"none listed", {}, std::nullopt, ScreenPoint{1, 1}, std::nullopt},
      {"only monitors of no area", {empty_primary}, std::nullopt, ScreenPoint{0, 0}, std::nullopt},
      {"the primary, listed second", {left, right_primary}, std::nullopt, ScreenPoint{1, 1}, 1},
      {"the primary, listed first", {left_primary, right}, std::nullopt, ScreenPoint{700, 1}, 0},
      {"no primary: under the pointer", {left, right}, std::nullopt, ScreenPoint{700, 10}, 1},
      {"a monitor's right edge is the next one's", {left, right}, std::nullopt, ScreenPoint{640, 0}, 1},
      {"its last column is its own", {left, right}, std::nullopt, ScreenPoint{639, 479}, 0},
      {"pointer off every monitor: the first", {left, right}, std::nullopt, ScreenPoint{100, 590}, 0},
      {"pointer on another screen: the first", {left, right}, std::nullopt, std::nullopt, 0},
      {"overlapping: the first listed", {over_both, right}, std::nullopt, ScreenPoint{700, 10}, 0},
      {"a primary of no area is passed over", {empty_primary, left, right}, std::nullopt, ScreenPoint{700, 10}, 2},
      {"its own monitor, no longer primary", {left_primary, right}, 11, ScreenPoint{1, 1}, 1},
      {"its own monitor, moved", {left, MonitorArea{11, 0, 480, 800, 600, false}}, 11, std::nullopt, 1},
      {"its own gone: the primary", {left, right_primary}, 99, ScreenPoint{1, 1}, 1},
      {"its own gone, no primary: the pointer's", {left, right}, 99, ScreenPoint{700, 10}, 1},
      {"its own left with no area: the pointer's", {MonitorArea{11, 0, 0, 0, 0, false}, left}, 11, ScreenPoint{5, 5}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseMonitor(c.monitors, c.keep, c.pointer), c.chosen) << c.what;
  }
}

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
