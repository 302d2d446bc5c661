#include "host/web/pixel_buffer.hpp"

#include <algorithm>

namespace zibel::web {

namespace {

// Rectangles that overlap or touch.
bool Meet(const PixelRect& a, const PixelRect& b) {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height &&
         b.y <= a.y + a.height;
}

}  // namespace

void PixelBuffer::Resize(std::int32_t width, std::int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width != width_ || height != height_) {
    pixels_ = ResizeKeepingOverlap(pixels_, width_, height_, width, height, background_);
    width_ = width;
    height_ = height;
  }
  MarkAllDirty();
}

void PixelBuffer::Paint(const PenShape& pen, const PixelSegment& s, std::uint32_t rgba) {
  if (auto painted = PaintSegment(pen, rows(), s, rgba)) MarkDirty(*painted);
}

void PixelBuffer::MarkAllDirty() {
  dirty_count_ = 0;
  if (width_ > 0 && height_ > 0) dirty_[dirty_count_++] = {0, 0, width_, height_};
}

// Dots of neighbouring rings overlap, so merging what meets keeps the list short while every
// rectangle stays close around what changed. A full list folds into one rectangle: a frame
// that late (a busy page) copies more pixels, but never misses one.
void PixelBuffer::MarkDirty(const PixelRect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  for (std::size_t i = 0; i < dirty_count_; ++i) {
    if (Meet(dirty_[i], r)) {
      dirty_[i] = Bounds(dirty_[i], r);
      return;
    }
  }
  if (dirty_count_ < kMaxDirty) {
    dirty_[dirty_count_++] = r;
    return;
  }
  PixelRect all = r;
  for (std::size_t i = 0; i < dirty_count_; ++i) all = Bounds(all, dirty_[i]);
  dirty_[0] = all;
  dirty_count_ = 1;
}

}  // namespace zibel::web
