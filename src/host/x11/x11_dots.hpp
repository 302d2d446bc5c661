// The X11 host's dots as filled rectangles instead of wide lines: the shared dot rule
// (dot_pixels.hpp) in Xlib's terms, where it is the server's own wide line.
//
// Platform: X11, through Xlib's XRectangle only (no connection is needed to build the shapes).
// Limits: odd pen widths 3..63 and segments at most one pixel long in each axis; every other
// pen gets no shape, and the caller draws it as a wide line.
// Dependencies: libX11 headers, the C++ standard library.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <vector>

#include "shared/dot_pixels.hpp"

namespace zibel {

// The rectangles that cover a round pen `width` pixels wide drawn from a pixel to the pixel
// (dx, dy) from it, dx and dy in -1..1, relative to the first pixel: the nine shapes of a dot,
// indexed by DotShapeIndex (dot_pixels.hpp). Empty where the server's wide line paints other pixels (even
// widths) and for pens too thin or too wide to be worth it.
std::array<std::vector<XRectangle>, kDotShapes> DotShapes(int width);

// How far from 0 a point may be drawn with a pen `width` pixels wide, in pixels. A request's
// x and y are 16-bit signed and a dot's rectangles reach width / 2 + 1 around its point (a
// segment's second end is a pixel on), so the corners stay in range; a wide line drawn instead
// reaches half the pen beyond its ends, which is less. A point beyond is drawn at the limit,
// which only the last few columns or rows of a window near X's largest (32767) can show.
int DotCoordinateLimit(int width);

}  // namespace zibel
