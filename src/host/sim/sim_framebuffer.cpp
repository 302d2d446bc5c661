#include "host/sim/sim_framebuffer.hpp"

#ifdef ZIBEL_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cstdio>
#include <memory>

namespace zibel {

SimFramebuffer::SimFramebuffer(ColorValue background, int pen_width_px, int max_side_px,
                               double twips_per_pixel)
    : background_(background),
      pen_(pen_width_px),
      max_side_px_(max_side_px),
      twips_per_pixel_(twips_per_pixel) {}

void SimFramebuffer::Resize(float width_twips, float height_twips) {
  int w = SideInPixels(width_twips, twips_per_pixel_, max_side_px_);
  int h = SideInPixels(height_twips, twips_per_pixel_, max_side_px_);
  if (w == width_ && h == height_) return;
  pixels_ = ResizeKeepingOverlap(pixels_, width_, height_, w, h, background_);
  width_ = w;
  height_ = h;
}

// Calls paint(index) for every pixel the pen covers.
template <class Paint>
void SimFramebuffer::Stamp(const PixelSegment& s, Paint paint) const {
  pen_.Segment(s.x1, s.y1, s.x2, s.y2, width_, height_, [&](const PixelRect& r) {
    for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
      const size_t row = static_cast<size_t>(y) * width_;
      for (std::int32_t x = r.x; x < r.x + r.width; ++x) paint(row + static_cast<size_t>(x));
    }
  });
}

void SimFramebuffer::Line(double x1, double y1, double x2, double y2, ColorValue color) {
  if (std::optional<PixelSegment> s = SegmentToPixels(x1, y1, x2, y2, twips_per_pixel_)) {
    Stamp(*s, [&](size_t i) { pixels_[i] = color; });
  }
}

void SimFramebuffer::Line(double x1, double y1, double x2, double y2, ColorValue color,
                          std::uint64_t group) {
  std::optional<PixelSegment> s = SegmentToPixels(x1, y1, x2, y2, twips_per_pixel_);
  if (!s) return;
  Stamp(*s, [&](size_t i) { pixels_[i] = color; });
  if (live_.empty() || live_.back().id != group) live_.push_back({group, {}});
  live_.back().segments.push_back(*s);
}

void SimFramebuffer::RetireThrough(std::uint64_t group) {
  while (!live_.empty() && live_.front().id <= group) live_.pop_front();
}

std::size_t SimFramebuffer::LiveSegments() const {
  std::size_t n = 0;
  for (const LiveGroup& g : live_) n += g.segments.size();
  return n;
}

std::uint64_t SimFramebuffer::LitPixels() const {
  return static_cast<std::uint64_t>(
      std::count_if(pixels_.begin(), pixels_.end(), [&](ColorValue c) { return c != background_; }));
}

std::uint64_t SimFramebuffer::StalePixels() const {
  std::vector<bool> under_live(pixels_.size(), false);
  for (const LiveGroup& group : live_) {
    for (const PixelSegment& s : group.segments) {
      Stamp(s, [&](size_t i) { under_live[i] = true; });
    }
  }
  std::uint64_t stale = 0;
  for (size_t i = 0; i < pixels_.size(); ++i) {
    if (pixels_[i] != background_ && !under_live[i]) ++stale;
  }
  return stale;
}

#ifdef ZIBEL_HAVE_PNG
namespace {

// libpng reports a failure by longjmp back into this frame, which therefore holds nothing that
// must be destroyed and nothing changed after the setjmp that is read after it: the pixels are
// ready, row after row of RGB, before it is called.
bool WritePng(FILE* file, int width, int height, const png_byte* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace
#endif

bool SimFramebuffer::SavePng(const std::string& path, std::string* error) const {
  if (width_ == 0 || height_ == 0) {
    *error = "the window has no pixels to save";
    return false;
  }
#ifndef ZIBEL_HAVE_PNG
  *error = "built without libpng: cannot write " + path;
  return false;
#else
  std::vector<png_byte> rgb(static_cast<size_t>(width_) * height_ * 3);
  for (std::size_t i = 0; i < pixels_.size(); ++i) {
    const ColorValue c = pixels_[i];
    rgb[i * 3 + 0] = static_cast<png_byte>(c & 0xFF);
    rgb[i * 3 + 1] = static_cast<png_byte>((c >> 8) & 0xFF);
    rgb[i * 3 + 2] = static_cast<png_byte>((c >> 16) & 0xFF);
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  if (!WritePng(file.get(), width_, height_, rgb.data())) {
    *error = "libpng failed writing " + path;
    return false;
  }
  return true;
#endif
}

}  // namespace zibel
