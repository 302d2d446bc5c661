// The X11 host's dots as filled rectangles (see x11_dots.hpp).
//
// Platform: X11 (Xlib's XRectangle type only). Limits: those of x11_dots.hpp.
// Dependencies: libX11 headers, the shared dot rule (dot_pixels.hpp), the C++ standard library.
#include "host/x11/x11_dots.hpp"

namespace zibel {

namespace {

std::vector<XRectangle> ToXRectangles(const std::vector<PixelRect>& rects) {
  std::vector<XRectangle> out;
  for (const PixelRect& r : rects) {
    out.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                   static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
  }
  return out;
}

// Where the shared rule is the server's own wide line: odd widths (even ones centre the pen
// elsewhere), and not the thinnest pens, which the server draws with its thin-line code.
bool SameAsTheServer(int width) { return width >= 3 && width <= 63 && width % 2 == 1; }

}  // namespace

std::array<std::vector<XRectangle>, kDotShapes> DotShapes(int width) {
  std::array<std::vector<XRectangle>, kDotShapes> shapes;
  if (!SameAsTheServer(width)) return shapes;
  const PenShape pen(width);
  for (int index = 0; index < kDotShapes; ++index) {
    shapes[static_cast<std::size_t>(index)] = ToXRectangles(pen.Dot(index));
  }
  return shapes;
}

int DotCoordinateLimit(int width) {
  constexpr int kLargestCoordinate = 32767;
  return kLargestCoordinate - (width / 2 + 1);
}

}  // namespace zibel
