#include "host/sim_framebuffer.hpp"

#ifdef ZIBEL_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>

#include "animation/exact.hpp"

namespace zibel {

namespace {

int SideInPixels(float twips, int max_side) {
  if (!std::isfinite(twips) || twips <= 0) return 0;
  double px = std::round(static_cast<double>(twips) / kTwipsPerPixel);
  return static_cast<int>(std::min(px, static_cast<double>(max_side)));
}

}  // namespace

std::size_t SimFramebuffer::SegmentHash::operator()(const SegmentKey& k) const {
  std::uint64_t h = std::bit_cast<std::uint32_t>(k.x1);
  h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<std::uint32_t>(k.y1);
  h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<std::uint32_t>(k.x2);
  h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<std::uint32_t>(k.y2);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

SimFramebuffer::SimFramebuffer(ColorValue background, int pen_width_px, int max_side_px)
    : background_(background), pen_radius_px_(pen_width_px / 2.0), max_side_px_(max_side_px) {}

void SimFramebuffer::Resize(float width_twips, float height_twips) {
  int w = SideInPixels(width_twips, max_side_px_);
  int h = SideInPixels(height_twips, max_side_px_);
  if (w == width_ && h == height_) return;
  std::vector<ColorValue> resized(static_cast<size_t>(w) * h, background_);
  for (int y = 0; y < std::min(h, height_); ++y) {
    for (int x = 0; x < std::min(w, width_); ++x) resized[static_cast<size_t>(y) * w + x] = At(x, y);
  }
  pixels_ = std::move(resized);
  width_ = w;
  height_ = h;
}

// Calls paint(index) for every pixel whose centre lies within the pen's radius of the segment.
template <class Paint>
void SimFramebuffer::Stamp(double x1, double y1, double x2, double y2, Paint paint) const {
  x1 /= kTwipsPerPixel;
  y1 /= kTwipsPerPixel;
  x2 /= kTwipsPerPixel;
  y2 /= kTwipsPerPixel;
  const double r = pen_radius_px_;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  double left = std::max(std::floor(std::min(x1, x2) - r), 0.0);
  double right = std::min(std::ceil(std::max(x1, x2) + r), static_cast<double>(width_) - 1);
  double top = std::max(std::floor(std::min(y1, y2) - r), 0.0);
  double bottom = std::min(std::ceil(std::max(y1, y2) + r), static_cast<double>(height_) - 1);
  if (left > right || top > bottom) return;
  const double sx = x2 - x1, sy = y2 - y1, length2 = sx * sx + sy * sy;
  for (int y = static_cast<int>(top); y <= static_cast<int>(bottom); ++y) {
    const double cy = y + 0.5;
    for (int x = static_cast<int>(left); x <= static_cast<int>(right); ++x) {
      const double cx = x + 0.5;
      double t = length2 > 0 ? ((cx - x1) * sx + (cy - y1) * sy) / length2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const double ex = cx - (x1 + t * sx), ey = cy - (y1 + t * sy);
      if (ex * ex + ey * ey <= r * r) paint(static_cast<size_t>(y) * width_ + x);
    }
  }
}

void SimFramebuffer::Line(double x1, double y1, double x2, double y2, ColorValue color) {
  Stamp(x1, y1, x2, y2, [&](size_t i) { pixels_[i] = color; });
  SegmentKey key{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                 static_cast<float>(y2)};
  if (color == background_) {
    live_.erase(key);
  } else {
    live_[key] = 1;
  }
}

std::uint64_t SimFramebuffer::LitPixels() const {
  return static_cast<std::uint64_t>(
      std::count_if(pixels_.begin(), pixels_.end(), [&](ColorValue c) { return c != background_; }));
}

std::uint64_t SimFramebuffer::StalePixels() const {
  std::vector<bool> under_live(pixels_.size(), false);
  for (const auto& [key, unused] : live_) {
    Stamp(key.x1, key.y1, key.x2, key.y2, [&](size_t i) { under_live[i] = true; });
  }
  std::uint64_t stale = 0;
  for (size_t i = 0; i < pixels_.size(); ++i) {
    if (pixels_[i] != background_ && !under_live[i]) ++stale;
  }
  return stale;
}

bool SimFramebuffer::SavePng(const std::string& path, std::string* error) const {
  if (width_ == 0 || height_ == 0) {
    *error = "the window has no pixels to save";
    return false;
  }
#ifndef ZIBEL_HAVE_PNG
  *error = "built without libpng: cannot write " + path;
  return false;
#else
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "libpng could not start";
    return false;
  }
  std::vector<png_byte> row(static_cast<size_t>(width_) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width_, height_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      ColorValue c = At(x, y);
      row[x * 3 + 0] = static_cast<png_byte>(c & 0xFF);
      row[x * 3 + 1] = static_cast<png_byte>((c >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<png_byte>((c >> 16) & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
#endif
}

}  // namespace zibel
