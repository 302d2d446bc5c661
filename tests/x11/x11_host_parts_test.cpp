// The X11 host's parts that need no server: which monitor the window covers, how far out a dot
// may be drawn in X's 16-bit coordinates, which window XSCREENSAVER_WINDOW names, and the pixel
// values of colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "host/x11/daemon_window.hpp"
#include "host/x11/pixel_format.hpp"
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
    for (const std::vector<XRectangle>& shape : DotShapes(width)) {
      for (const XRectangle& r : shape) {
        reach = std::max({reach, -r.x, -r.y, r.x + r.width - 1, r.y + r.height - 1});
        for (int point : {limit, -limit}) {
          EXPECT_GE(point + r.x, -32768) << "width " << width;
          EXPECT_LE(point + r.x, 32767) << "width " << width;
          EXPECT_GE(point + r.y, -32768) << "width " << width;
          EXPECT_LE(point + r.y, 32767) << "width " << width;
        }
      }
    }
    EXPECT_EQ(reach, width / 2 + 1) << "width " << width;
    EXPECT_EQ(limit + reach, 32767) << "width " << width;
  }
}

TEST(ParseDaemonWindow, TakesHexOrDecimalResourceIdsAndNothingElse) {
  struct Case {
    const char* value;
    std::optional<Window> window;
  } cases[] = {
      {nullptr, None},  // unset: the saver's own window
      {"", None},
      {"0x1a00005", 0x1a00005},
      {"0X1A00005", 0x1a00005},
      {"27262981", 27262981},
      {"1", 1},
      {"012", 12},  // a leading zero is still decimal, not octal
      {"0x1", 1},
      {"0x1FFFFFFF", 0x1FFFFFFF},  // the largest of 29 bits
      {"536870911", 0x1FFFFFFF},
      {"0x20000000", std::nullopt},
      {"536870912", std::nullopt},
      {"0xFFFFFFFFFFFFFFFFF", std::nullopt},  // past unsigned long
      {"99999999999999999999999", std::nullopt},
      {"0", std::nullopt},  // None names no window
      {"0x0", std::nullopt},
      {"00", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {"0x-5", std::nullopt},
      {"0x+5", std::nullopt},
      {"0x", std::nullopt},
      {"0X", std::nullopt},
      {"12abc", std::nullopt},
      {"0x1a00005 ", std::nullopt},
      {"0x1a00005\n", std::nullopt},
      {"0x12g", std::nullopt},
      {"1a", std::nullopt},  // hex digits without 0x
      {"x12", std::nullopt},
      {"window", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDaemonWindow(c.value), c.window) << (c.value ? c.value : "(unset)");
  }
}

// A TrueColor visual with the given masks.
Visual TrueColorVisual(unsigned long red, unsigned long green, unsigned long blue) {
  Visual visual{};
  visual.c_class = TrueColor;
  visual.red_mask = red;
  visual.green_mask = green;
  visual.blue_mask = blue;
  return visual;
}

// Each component goes to the nearest level its mask holds, round(level * max / 255), in its
// mask's place; the colour value holds red in its low byte. Expected pixels are worked out by
// hand for each layout.
TEST(PixelFormat, ScalesEachComponentToItsMask) {
  const Visual rgb888 = TrueColorVisual(0xFF0000, 0x00FF00, 0x0000FF);
  const Visual bgr888 = TrueColorVisual(0x0000FF, 0x00FF00, 0xFF0000);
  const Visual rgb565 = TrueColorVisual(0xF800, 0x07E0, 0x001F);
  const Visual rgb101010 = TrueColorVisual(0x3FF00000, 0x000FFC00, 0x000003FF);
  struct Case {
    const char* what;
    const Visual& visual;
    ColorValue color;
    unsigned long pixel;
  } cases[] = {
      {"8-8-8: red", rgb888, 0x0000FF, 0xFF0000},
      {"8-8-8: green", rgb888, 0x00FF00, 0x00FF00},
      {"8-8-8: blue", rgb888, 0xFF0000, 0x0000FF},
      {"8-8-8: levels kept", rgb888, 0x123456, 0x563412},
      {"8-8-8 BGR: levels kept", bgr888, 0x123456, 0x123456},
      {"5-6-5: black", rgb565, 0x000000, 0x0000},
      {"5-6-5: white", rgb565, 0xFFFFFF, 0xFFFF},
      {"5-6-5: full red", rgb565, 0x0000FF, 0xF800},
      {"5-6-5: full green", rgb565, 0x00FF00, 0x07E0},
      {"5-6-5: full blue", rgb565, 0xFF0000, 0x001F},
      // 128 * 31 / 255 = 15.56 and 128 * 63 / 255 = 31.62: both round up.
      {"5-6-5: mid grey", rgb565, 0x808080, (16ul << 11) | (32ul << 5) | 16ul},
      // 4 * 31 / 255 = 0.49 rounds down; 5 * 31 / 255 = 0.61 rounds up.
      {"5-6-5: 4 is below a red level", rgb565, 0x000004, 0x0000},
      {"5-6-5: 5 rounds to the first red level", rgb565, 0x000005, 0x0800},
      {"5-6-5: 3 rounds to the first green level", rgb565, 0x000300, 0x0020},
      {"10-10-10: white", rgb101010, 0xFFFFFF, 0x3FFFFFFF},
      // 128 * 1023 / 255 = 513.51: 514; 1023 / 255 = 4.01: 4.
      {"10-10-10: mid red", rgb101010, 0x000080, 514ul << 20},
      {"10-10-10: blue 1 is level 4", rgb101010, 0x010000, 4ul},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelFormat(&c.visual, 0, 1).Pixel(c.color), c.pixel) << c.what;
  }
}

// Without TrueColor the levels cannot be placed: the background colour (black) is the screen's
// black pixel, whatever its value, and every other colour its white.
TEST(PixelFormat, OtherVisualsGetBlackForTheBackgroundAndWhiteForTheRest) {
  for (int visual_class : {PseudoColor, StaticColor, GrayScale, StaticGray, DirectColor}) {
    Visual visual = TrueColorVisual(0xFF0000, 0x00FF00, 0x0000FF);
    visual.c_class = visual_class;
    const PixelFormat format(&visual, 7, 3);
    EXPECT_EQ(format.Pixel(0x000000), 7ul) << "class " << visual_class;
    EXPECT_EQ(format.Pixel(0x000001), 3ul) << "class " << visual_class;
    EXPECT_EQ(format.Pixel(0xFFFFFF), 3ul) << "class " << visual_class;
  }
}

}  // namespace
}  // namespace zibel
