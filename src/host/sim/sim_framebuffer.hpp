// The simulated window's pixels: an in-memory framebuffer, 15 twips per pixel unless it stands
// for a screen of another scale, painted with a round pen with exactly the pixels of the shared
// dot rule (dot_pixels.hpp), as the X11, Wayland and web hosts paint them. Segments can be drawn
// as members of a numbered live group (the drawer's tick number); a group stays live until it is
// retired (the eraser's tick of the same number has run). A lit pixel under no segment of a live
// group is stale: something the trail left behind. The counts and the pixels are there for the
// tests and zibel-trace to read.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "contract/host.hpp"
#include "shared/dot_pixels.hpp"

namespace zibel {

class SimFramebuffer {
 public:
  SimFramebuffer(ColorValue background, int pen_width_px, int max_side_px,
                 double twips_per_pixel = kTwipsPerPixel);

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
  struct LiveGroup {
    std::uint64_t id;
    std::vector<PixelSegment> segments;
  };
  template <class Paint>
  void Stamp(const PixelSegment& s, Paint paint) const;

  ColorValue background_;
  PenShape pen_;
  int max_side_px_;
  double twips_per_pixel_;
  int width_ = 0;
  int height_ = 0;
  std::vector<ColorValue> pixels_;
  std::deque<LiveGroup> live_;
};

}  // namespace zibel
