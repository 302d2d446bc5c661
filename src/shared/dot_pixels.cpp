// The pixels of a dot (see dot_pixels.hpp).
#include "shared/dot_pixels.hpp"

#include <cmath>

namespace zibel {

std::optional<std::int32_t> TwipsToPixel(double twips, double twips_per_pixel, std::int32_t limit) {
  const double px = twips / twips_per_pixel;
  if (std::isnan(px)) return std::nullopt;
  if (px >= limit) return limit;
  if (px <= -limit) return -limit;
  // nearbyint in the default rounding mode, which nothing here changes: halves go to even.
  return static_cast<std::int32_t>(std::nearbyint(px));
}

std::optional<PixelSegment> SegmentToPixels(double x1, double y1, double x2, double y2,
                                            double twips_per_pixel) {
  auto px = [&](double twips) { return TwipsToPixel(twips, twips_per_pixel, kFarPixel); };
  const std::optional<std::int32_t> px1 = px(x1), py1 = px(y1), px2 = px(x2), py2 = px(y2);
  if (!px1 || !py1 || !px2 || !py2) return std::nullopt;
  return PixelSegment{*px1, *py1, *px2, *py2};
}

std::int32_t SideInPixels(float twips, double twips_per_pixel, std::int32_t max_side) {
  if (!std::isfinite(twips) || twips <= 0) return 0;
  const double px = std::round(static_cast<double>(twips) / twips_per_pixel);
  return static_cast<std::int32_t>(std::min(px, static_cast<double>(max_side)));
}

namespace {

// True when pixel (x, y) lies within width / 2 of the segment from pixel (0, 0) to (dx, dy),
// measured between pixel centres. Exact.
bool PenCovers(int width, std::int64_t dx, std::int64_t dy, std::int64_t x, std::int64_t y) {
  // Products of coordinates up to 2^31 apart need more than 64 bits.
  __extension__ using Wide = __int128;
  // distance^2 <= (width / 2)^2, times 4 to stay in integers.
  const Wide w2 = Wide{width} * width;
  const Wide along = Wide{x} * dx + Wide{y} * dy, length2 = Wide{dx} * dx + Wide{dy} * dy;
  if (along <= 0) return 4 * (Wide{x} * x + Wide{y} * y) <= w2;
  if (along >= length2) {
    const Wide ex = Wide{x} - dx, ey = Wide{y} - dy;
    return 4 * (ex * ex + ey * ey) <= w2;
  }
  // Beside the segment: distance^2 = cross^2 / length2.
  const Wide cross = Wide{x} * dy - Wide{y} * dx;
  return 4 * cross * cross <= w2 * length2;
}

}  // namespace

std::vector<PixelRect> PenShape::Rows(std::int64_t x1, std::int64_t y1, std::int64_t x2,
                                      std::int64_t y2, std::int64_t clip_width,
                                      std::int64_t clip_height) const {
  std::vector<PixelRect> rects;
  const std::int64_t reach = width_ / 2 + 1;
  const std::int64_t top = std::max(std::min(y1, y2) - reach, std::int64_t{0});
  const std::int64_t bottom = std::min(std::max(y1, y2) + reach, clip_height - 1);
  const std::int64_t left = std::max(std::min(x1, x2) - reach, std::int64_t{0});
  const std::int64_t right = std::min(std::max(x1, x2) + reach, clip_width - 1);
  const std::int64_t dx = x2 - x1, dy = y2 - y1;
  auto covered = [&](std::int64_t x, std::int64_t y) { return PenCovers(width_, dx, dy, x - x1, y - y1); };
  for (std::int64_t y = top; y <= bottom; ++y) {
    // The pen's shape is convex: each row is one run, found from its two ends.
    std::int64_t first = left, last = right;
    while (first <= last && !covered(first, y)) ++first;
    while (last >= first && !covered(last, y)) --last;
    if (first > last) continue;
    PixelRect* above = rects.empty() ? nullptr : &rects.back();
    if (above && above->y + above->height == y && above->x == first && above->width == last - first + 1) {
      ++above->height;
    } else {
      rects.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(y),
                       static_cast<std::int32_t>(last - first + 1), 1});
    }
  }
  return rects;
}

PenShape::PenShape(int width) : width_(std::clamp(width, 1, 255)) {
  // A dot's shapes, relative to its first pixel: unclipped, so the clip lies far around it.
  constexpr std::int64_t kAround = 1 << 10;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      std::vector<PixelRect> rects = Rows(kAround, kAround, kAround + dx, kAround + dy, 2 * kAround, 2 * kAround);
      for (PixelRect& r : rects) {
        r.x -= kAround;
        r.y -= kAround;
      }
      dots_[static_cast<std::size_t>(*DotShapeIndex(dx, dy))] = std::move(rects);
    }
  }
}

void FillRect(const PixelRows& rows, const PixelRect& r, std::uint32_t pixel) {
  for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
    std::fill_n(rows.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(rows.width) +
                    static_cast<std::size_t>(r.x),
                r.width, pixel);
  }
}

std::optional<PixelRect> PaintSegment(const PenShape& pen, const PixelRows& rows,
                                      const PixelSegment& s, std::uint32_t pixel) {
  std::optional<PixelRect> painted;
  pen.Segment(s.x1, s.y1, s.x2, s.y2, rows.width, rows.height, [&](const PixelRect& r) {
    FillRect(rows, r, pixel);
    painted = painted ? Bounds(*painted, r) : r;
  });
  return painted;
}

}  // namespace zibel
