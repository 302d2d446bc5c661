// The X11 host's dots as filled rectangles (see x11_dots.hpp).
//
// Platform: X11 (Xlib's XRectangle type only). Limits: those of x11_dots.hpp.
// Dependencies: libX11 headers, the C++ standard library.
#include "host/x11/x11_dots.hpp"

#include <algorithm>

namespace zibel {

// The rectangles that cover a round pen `width` pixels wide drawn from a pixel to the pixel
// (dx, dy) from it, dx and dy in -1..1: the pixels within half the width of the segment,
// measured between pixel centres, row by row (the shape is convex, so each row is one run),
// rows that span the same columns merged. Empty where the server's wide line paints other
// pixels (even widths) and for pens too thin or too wide to be worth it.
std::vector<XRectangle> PenRectangles(int width, int dx, int dy) {
  std::vector<XRectangle> rectangles;
  if (width < 3 || width > 63 || width % 2 == 0) return rectangles;
  const double radius = width / 2.0;
  const double length2 = dx * dx + dy * dy;
  auto covered = [&](int x, int y) {
    const double cx = x, cy = y;
    const double t = length2 > 0 ? std::clamp((cx * dx + cy * dy) / length2, 0.0, 1.0) : 0.0;
    const double ex = cx - t * dx, ey = cy - t * dy;
    return ex * ex + ey * ey <= radius * radius;
  };
  const int reach = width / 2 + 2;
  for (int y = -reach; y <= reach; ++y) {
    int first = reach + 1, last = -reach - 1;
    for (int x = -reach; x <= reach; ++x) {
      if (covered(x, y)) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    if (first > last) continue;
    const auto run_width = static_cast<unsigned short>(last - first + 1);
    XRectangle* above = rectangles.empty() ? nullptr : &rectangles.back();
    if (above && above->y + above->height == y && above->x == first &&
        above->width == run_width) {
      ++above->height;
    } else {
      rectangles.push_back({static_cast<short>(first), static_cast<short>(y), run_width, 1});
    }
  }
  return rectangles;
}

// The nine shapes of a dot, indexed by (dy + 1) * 3 + dx + 1.
std::array<std::vector<XRectangle>, 9> DotShapes(int width) {
  std::array<std::vector<XRectangle>, 9> shapes;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) shapes[(dy + 1) * 3 + dx + 1] = PenRectangles(width, dx, dy);
  }
  return shapes;
}

}  // namespace zibel
