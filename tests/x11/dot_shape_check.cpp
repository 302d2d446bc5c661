// Holds the X11 host's dot rectangles against the X server's own wide line: for each of the
// nine shapes a dot can take (a segment from a pixel to a neighbour or to itself) and each pen
// width, the server draws the line (solid, round caps and joins) into one area of a pixmap and
// fills the host's rectangles into another; both are read back and must be the same pixels.
// A width with no rectangles is drawn by the host as that very line, so it is only checked that
// the widths the host does cover with rectangles (odd widths 3..63, the design's width among
// them) have them. Uses $DISPLAY; the test script starts a private Xvfb.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/x11/x11_dots.hpp"
#include "window/form1.hpp"

namespace {

// Half the side of the square compared around a dot: the widest pen (63) reaches 32 pixels.
constexpr int kHalf = 36;
constexpr int kSide = 2 * kHalf + 1;
constexpr int kGap = kSide + 8;  // from the wide line's area to the rectangles' area

// Places across a 4K screen: the server's wide-line arithmetic works on screen coordinates.
struct Origin {
  int x, y;
};
constexpr Origin kOrigins[] = {{kHalf, kHalf}, {1023, 767}, {1953, 1097}, {3839 - kGap, 2159}};
constexpr int kPixmapWidth = 3840 + kHalf, kPixmapHeight = 2160 + kHalf + 1;

struct Area {
  std::vector<bool> on;  // kSide x kSide, row by row
  int count = 0;
};

Area Read(Display* display, Pixmap pixmap, int cx, int cy) {
  XImage* image = XGetImage(display, pixmap, cx - kHalf, cy - kHalf, kSide, kSide, AllPlanes,
                            ZPixmap);
  Area area;
  area.on.resize(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool on = XGetPixel(image, x, y) != 0;
      area.on[y * kSide + x] = on;
      area.count += on;
    }
  }
  XDestroyImage(image);
  return area;
}

void PrintSideBySide(const Area& expected, const Area& got, int width) {
  const int reach = width / 2 + 2;
  std::fprintf(stderr, "  wide line%*s  rectangles\n", 2 * reach + 1 - 9, "");
  for (int y = kHalf - reach; y <= kHalf + reach; ++y) {
    std::string row = "  ";
    for (int x = kHalf - reach; x <= kHalf + reach; ++x) row += expected.on[y * kSide + x] ? '#' : '.';
    row += "  ";
    for (int x = kHalf - reach; x <= kHalf + reach; ++x) row += got.on[y * kSide + x] ? '#' : '.';
    std::fprintf(stderr, "%s\n", row.c_str());
  }
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "FAILED: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), kPixmapWidth,
                                      kPixmapHeight, DefaultDepth(display, screen));
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  const unsigned long on = WhitePixel(display, screen), off = BlackPixel(display, screen);
  if (on == 0 || off != 0) {
    std::fprintf(stderr, "FAILED: this check needs black as pixel 0 and white as another\n");
    return 1;
  }
  const int design_width = zibel::Form1::kDesign.draw_width_px;
  int compared = 0, failures = 0;
  for (int width = 1; width <= 63; ++width) {
    const bool must_have_rectangles = width % 2 == 1 && width >= 3;
    XSetLineAttributes(display, gc, static_cast<unsigned>(width), LineSolid, CapRound, JoinRound);
    const auto shapes = zibel::DotShapes(width);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const std::vector<XRectangle>& shape = shapes[static_cast<std::size_t>(*zibel::DotShapeIndex(dx, dy))];
        if (shape.empty()) {
          if (must_have_rectangles || width == design_width) {
            std::fprintf(stderr, "FAILED: width %d, shape (%d,%d): no rectangles\n", width, dx, dy);
            ++failures;
          }
          continue;
        }
        for (const Origin& o : kOrigins) {
          const int lx = o.x, ly = o.y, rx = o.x + kGap, ry = o.y;
          XSetForeground(display, gc, off);
          XFillRectangle(display, pixmap, gc, lx - kHalf, ly - kHalf, kSide, kSide);
          XFillRectangle(display, pixmap, gc, rx - kHalf, ry - kHalf, kSide, kSide);
          XSetForeground(display, gc, on);
          // Exactly what the host sends: the line it stands for, and the shape placed at the
          // segment's first point, filled with the same GC.
          XDrawLine(display, pixmap, gc, lx, ly, lx + dx, ly + dy);
          std::vector<XRectangle> placed = shape;
          for (XRectangle& r : placed) {
            r.x = static_cast<short>(r.x + rx);
            r.y = static_cast<short>(r.y + ry);
          }
          XFillRectangles(display, pixmap, gc, placed.data(), static_cast<int>(placed.size()));
          const Area expected = Read(display, pixmap, lx, ly);
          const Area got = Read(display, pixmap, rx, ry);
          ++compared;
          if (expected.count == 0) {
            std::fprintf(stderr, "FAILED: width %d, shape (%d,%d): the wide line painted nothing\n",
                         width, dx, dy);
            ++failures;
            continue;
          }
          for (int i = 0; i < kSide * kSide; ++i) {
            if (expected.on[i] == got.on[i]) continue;
            std::fprintf(stderr,
                         "FAILED: width %d, shape (%d,%d) at (%d,%d): first differing pixel "
                         "(%d,%d) from the dot's first point: wide line %s, rectangles %s "
                         "(%d vs %d pixels painted)\n",
                         width, dx, dy, o.x, o.y, i % kSide - kHalf, i / kSide - kHalf,
                         expected.on[i] ? "on" : "off", got.on[i] ? "on" : "off",
                         expected.count, got.count);
            if (failures < 3) PrintSideBySide(expected, got, width);
            ++failures;
            break;
          }
        }
      }
    }
  }
  std::printf("%d shape/width/place cases compared on a depth-%d screen, design width %d, %d failed\n",
              compared, DefaultDepth(display, screen), design_width, failures);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  XCloseDisplay(display);
  return failures == 0 && compared > 0 ? 0 : 1;
}
