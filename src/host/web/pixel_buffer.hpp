// The web host's picture: the window's device pixels as RGBA bytes, laid out as a canvas's
// ImageData holds them, so the page copies them to the canvas without converting; and the
// rectangles changed since the page last copied, so a frame copies only those.
//
// Platform: none (pure C++; little-endian, as WebAssembly is). Limits: up to kMaxDirty
// separate rectangles per frame, past which they fold into one covering them all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "contract/host.hpp"
#include "shared/dot_pixels.hpp"

namespace zibel::web {

// A colour value as one RGBA pixel: red, green, blue, opaque.
inline constexpr std::uint32_t Rgba(ColorValue color) {
  return 0xFF000000u | static_cast<std::uint32_t>(color & 0xFFFFFF);
}

class PixelBuffer {
 public:
  static constexpr std::size_t kMaxDirty = 64;

  explicit PixelBuffer(std::uint32_t background) : background_(background) {}

  // Keeps what the overlap held; new area takes the background. Everything is dirty after it,
  // as a resized canvas has lost its pixels.
  void Resize(std::int32_t width, std::int32_t height);
  // Paints a segment with `pen` (PaintSegment) and marks what it changed.
  void Paint(const PenShape& pen, const PixelSegment& s, std::uint32_t rgba);
  void MarkAllDirty();

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  const std::uint32_t* data() const { return pixels_.data(); }
  std::span<const PixelRect> dirty() const { return {dirty_.data(), dirty_count_}; }
  void ClearDirty() { dirty_count_ = 0; }

  // Paint's two halves, and a pixel read back. The host has no use for them apart: a test sets
  // and reads pixels and changed rectangles of its choosing with them.
  // Fill paints a rectangle that lies within the buffer, without marking it.
  void Fill(const PixelRect& r, std::uint32_t rgba) { FillRect(rows(), r, rgba); }
  void MarkDirty(const PixelRect& r);
  std::uint32_t At(std::int32_t x, std::int32_t y) const {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  }

 private:
  PixelRows rows() { return {pixels_.data(), width_, height_}; }

  std::uint32_t background_;
  std::int32_t width_ = 0, height_ = 0;
  std::vector<std::uint32_t> pixels_;
  std::array<PixelRect, kMaxDirty> dirty_{};
  std::size_t dirty_count_ = 0;
};

}  // namespace zibel::web
