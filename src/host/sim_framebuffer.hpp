// The simulated window's pixels: an in-memory framebuffer at 15 twips per pixel, painted with
// an 11-pixel round pen. Segments can be drawn as members of a numbered live group (the drawer's
// tick number); a group stays live until it is retired (the eraser's tick of the same number has
// run). A lit pixel under no segment of a live group is stale: something the trail left behind.
#pragma once

#include <cstdint>
#include <string>
#include <deque>
#include <vector>

#include "host/host.hpp"

namespace zibel {

inline constexpr double kTwipsPerPixel = 15;

class SimFramebuffer {
 public:
  SimFramebuffer(ColorValue background, int pen_width_px, int max_side_px);

  // Re-sizes to the window's size in twips, keeping what the overlap held; new area is
  // background. Sizes that are not finite or not positive leave no pixels at all.
  void Resize(float width_twips, float height_twips);

  // A straight segment in twips with the round pen; every covered pixel takes `color`.
  void Line(double x1, double y1, double x2, double y2, ColorValue color);
  // The same, remembered as part of live group `group` (groups are opened in increasing order).
  void Line(double x1, double y1, double x2, double y2, ColorValue color, std::uint64_t group);
  // Groups up to and including `group` are no longer live.
  void RetireThrough(std::uint64_t group);

  int width() const { return width_; }
  int height() const { return height_; }
  ColorValue At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  std::uint64_t LitPixels() const;
  // Lit pixels that lie under no live dot.
  std::uint64_t StalePixels() const;
  std::size_t LiveSegments() const;

  bool SavePng(const std::string& path, std::string* error) const;

 private:
  struct Segment {
    double x1, y1, x2, y2;
  };
  struct LiveGroup {
    std::uint64_t id;
    std::vector<Segment> segments;
  };
  // One row of a pen stamp: pixels [first, last] of row dy, relative to a base pixel.
  struct Span {
    int dy, first, last;
  };
  template <class Paint>
  void Stamp(double x1, double y1, double x2, double y2, Paint paint) const;
  // The spans of a segment given in pixels, relative to pixel (0, 0), within
  // (-clip_width, -clip_height) .. (clip_width, clip_height).
  std::vector<Span> Spans(double x1, double y1, double x2, double y2, int clip_width,
                          int clip_height) const;
  // Dots are segments one twip long between whole twips: their shapes repeat, so they are
  // worked out once per offset within a pixel and direction.
  const std::vector<Span>* CachedDotSpans(double x1, double y1, double x2, double y2, int* base_x,
                                          int* base_y) const;

  ColorValue background_;
  double pen_radius_px_;
  int max_side_px_;
  int width_ = 0;
  int height_ = 0;
  std::vector<ColorValue> pixels_;
  std::deque<LiveGroup> live_;
  mutable std::vector<std::vector<Span>> dot_spans_;
  mutable std::vector<bool> dot_spans_ready_;
};

}  // namespace zibel
