// The pixels of a dot: the one rule for every host that decides pixels itself (the X11 host's
// rectangles, the hosts that paint their own buffers, the simulated framebuffer).
//
// Platform: none (pure C++). Limits: pen widths 1..255; pixel coordinates within +-2^29 (kFarPixel).
//
// A segment's ends are rounded to whole pixels, halves to the even neighbour, as the program's
// own conversions do. A pixel is covered when its centre lies within half the pen's width of the
// segment between the centres of the two end pixels. That is worked out in integers, so every
// host gets the same pixels to the last one. For odd widths and segments at most a pixel long
// (the program's dots) it is exactly the X server's round-capped wide line, which is why the X11
// host can send a dot as rectangles instead of a wide line (the X11 dot test holds the two
// against each other).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zibel {

// Twips to the nearest pixel, halves to even, clamped to +-limit (infinities too); nothing for
// NaN. `twips_per_pixel` is 15 at 96 dpi, 7.5 on a screen of scale 2.
std::optional<std::int32_t> TwipsToPixel(double twips, double twips_per_pixel, std::int32_t limit);

inline constexpr std::int32_t kFarPixel = 1 << 29;  // beyond any buffer

// A segment between two pixels.
struct PixelSegment {
  std::int32_t x1, y1, x2, y2;
};

// A line's ends in twips as pixels (TwipsToPixel, clamped to kFarPixel); nothing if one is NaN.
std::optional<PixelSegment> SegmentToPixels(double x1, double y1, double x2, double y2,
                                            double twips_per_pixel);

// A window's side of `twips` in whole pixels, nearest with halves away from zero, at most
// `max_side`; 0 for no size (NaN, negative). Every host whose window is a buffer of its own
// sizes it so, so that its pixels agree with the simulated window's.
std::int32_t SideInPixels(float twips, double twips_per_pixel, std::int32_t max_side);

// Pixels from x to x + width - 1 and y to y + height - 1.
struct PixelRect {
  std::int32_t x, y, width, height;
  bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle holding both.
inline PixelRect Bounds(const PixelRect& a, const PixelRect& b) {
  const std::int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const std::int32_t right = std::max(a.x + a.width, b.x + b.width);
  const std::int32_t bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

// 32-bit pixels stored row after row, `width` to a row: the buffers the painting hosts draw in.
struct PixelRows {
  std::uint32_t* pixels;
  std::int32_t width, height;
};

// Paints a rectangle that lies within the rows.
void FillRect(const PixelRows& rows, const PixelRect& r, std::uint32_t pixel);

// The pixels of a width x height picture, row after row, made from those of an old_width x
// old_height one: where the two overlap it keeps the old pixels, elsewhere it is `fill`. How a
// window that paints its own pixels keeps what it showed when its size changes.
template <class Pixel>
std::vector<Pixel> ResizeKeepingOverlap(const std::vector<Pixel>& old, std::int32_t old_width,
                                        std::int32_t old_height, std::int32_t width, std::int32_t height,
                                        Pixel fill) {
  std::vector<Pixel> resized(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  const std::int32_t kept = std::min(width, old_width);
  for (std::int32_t y = 0; y < std::min(height, old_height); ++y) {
    const auto from = old.begin() + static_cast<std::ptrdiff_t>(y) * old_width;
    std::copy(from, from + kept, resized.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  return resized;
}

// A dot is a segment at most a pixel long in each axis: its step (dx, dy) is one of nine. The
// index of that step's shape, 0 to kDotShapes - 1; nothing for a longer segment.
inline constexpr int kDotShapes = 9;
inline std::optional<int> DotShapeIndex(std::int64_t dx, std::int64_t dy) {
  if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return std::nullopt;
  return static_cast<int>((dy + 1) * 3 + dx + 1);
}

class PenShape {
 public:
  explicit PenShape(int width);
  int width() const { return width_; }

  // The rectangles of the dot of shape `index` (DotShapeIndex), relative to its first pixel:
  // one per run of rows spanning the same columns. Worked out once.
  const std::vector<PixelRect>& Dot(int index) const { return dots_[static_cast<std::size_t>(index)]; }

  // Calls out(rect) for the covered pixels of the segment from pixel (x1, y1) to (x2, y2) that
  // lie within [0, clip_width) x [0, clip_height), a rectangle at a time.
  template <class Out>
  void Segment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
               std::int32_t clip_width, std::int32_t clip_height, Out out) const;

 private:
  std::vector<PixelRect> Rows(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                              std::int64_t clip_width, std::int64_t clip_height) const;

  int width_;
  std::array<std::vector<PixelRect>, kDotShapes> dots_;
};

// Paints the covered pixels of the segment that lie within the rows; the rectangle around
// them, nothing when none does.
std::optional<PixelRect> PaintSegment(const PenShape& pen, const PixelRows& rows,
                                      const PixelSegment& s, std::uint32_t pixel);

template <class Out>
void PenShape::Segment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::int32_t clip_width, std::int32_t clip_height, Out out) const {
  const std::optional<int> dot = DotShapeIndex(std::int64_t{x2} - x1, std::int64_t{y2} - y1);
  if (!dot) {
    for (const PixelRect& r : Rows(x1, y1, x2, y2, clip_width, clip_height)) out(r);
    return;
  }
  for (const PixelRect& r : Dot(*dot)) {
    const std::int64_t left = std::max<std::int64_t>(std::int64_t{x1} + r.x, 0);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{y1} + r.y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x1} + r.x + r.width, clip_width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y1} + r.y + r.height, clip_height);
    if (left < right && top < bottom) {
      out(PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                    static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)});
    }
  }
}

}  // namespace zibel
