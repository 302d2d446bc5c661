// The simulated window's pixels: an in-memory framebuffer at 15 twips per pixel, painted with
// an 11-pixel round pen. It also remembers which dots are live (drawn in colour and not yet
// painted over in the background colour at the same coordinates), so it can tell stale pixels
// from the trail.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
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

  int width() const { return width_; }
  int height() const { return height_; }
  ColorValue At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  std::uint64_t LitPixels() const;
  // Lit pixels that lie under no live dot.
  std::uint64_t StalePixels() const;
  std::size_t LiveDots() const { return live_.size(); }

  bool SavePng(const std::string& path, std::string* error) const;

 private:
  struct SegmentKey {
    float x1, y1, x2, y2;
    bool operator==(const SegmentKey&) const = default;
  };
  struct SegmentHash {
    std::size_t operator()(const SegmentKey& k) const;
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
  std::unordered_map<SegmentKey, int, SegmentHash> live_;
  mutable std::vector<std::vector<Span>> dot_spans_;
  mutable std::vector<bool> dot_spans_ready_;
};

}  // namespace zibel
