#include "host/sim_framebuffer.hpp"

#ifdef ZIBEL_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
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

std::vector<SimFramebuffer::Span> SimFramebuffer::Spans(double x1, double y1, double x2, double y2,
                                                       int clip_width, int clip_height) const {
  const double r = pen_radius_px_;
  // Clipped in doubles first, so far-away coordinates never reach an int.
  const double clip_right = clip_width - 1.0, clip_bottom = clip_height - 1.0;
  const double top_d = std::max(std::floor(std::min(y1, y2) - r), -clip_bottom);
  const double bottom_d = std::min(std::ceil(std::max(y1, y2) + r), clip_bottom);
  const double left_d = std::max(std::floor(std::min(x1, x2) - r), -clip_right);
  const double right_d = std::min(std::ceil(std::max(x1, x2) + r), clip_right);
  if (top_d > bottom_d || left_d > right_d) return {};
  const int top = static_cast<int>(top_d), bottom = static_cast<int>(bottom_d);
  const int left = static_cast<int>(left_d), right = static_cast<int>(right_d);
  const double sx = x2 - x1, sy = y2 - y1, length2 = sx * sx + sy * sy;
  auto covered = [&](int x, double cy) {
    const double cx = x + 0.5;
    double t = length2 > 0 ? ((cx - x1) * sx + (cy - y1) * sy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = cx - (x1 + t * sx), ey = cy - (y1 + t * sy);
    return ex * ex + ey * ey <= r * r;
  };
  // The pen's shape is convex, so each row is one span: find its ends.
  std::vector<Span> spans;
  for (int y = top; y <= bottom; ++y) {
    const double cy = y + 0.5;
    int first = left, last = right;
    while (first <= last && !covered(first, cy)) ++first;
    while (last >= first && !covered(last, cy)) --last;
    if (first <= last) spans.push_back({y, first, last});
  }
  return spans;
}

const std::vector<SimFramebuffer::Span>* SimFramebuffer::CachedDotSpans(
    double x1, double y1, double x2, double y2, int* base_x, int* base_y) const {
  const double dx = x2 - x1, dy = y2 - y1;
  if (std::fabs(x1) > 1e9 || std::fabs(y1) > 1e9 || x1 != std::floor(x1) ||
      y1 != std::floor(y1) || (dx != -1 && dx != 0 && dx != 1) || (dy != -1 && dy != 0 && dy != 1)) {
    return nullptr;
  }
  const auto pixels = static_cast<std::int64_t>(kTwipsPerPixel);
  const auto ix = static_cast<std::int64_t>(x1), iy = static_cast<std::int64_t>(y1);
  const std::int64_t bx = ix >= 0 ? ix / pixels : -((-ix + pixels - 1) / pixels);
  const std::int64_t by = iy >= 0 ? iy / pixels : -((-iy + pixels - 1) / pixels);
  const int fx = static_cast<int>(ix - bx * pixels), fy = static_cast<int>(iy - by * pixels);
  const size_t key =
      ((static_cast<size_t>(fx) * pixels + fy) * 3 + static_cast<size_t>(dx + 1)) * 3 +
      static_cast<size_t>(dy + 1);
  if (dot_spans_.empty()) {
    dot_spans_.resize(static_cast<size_t>(pixels * pixels * 9));
    dot_spans_ready_.assign(dot_spans_.size(), false);
  }
  if (!dot_spans_ready_[key]) {
    constexpr int kNoClip = 1 << 10;
    dot_spans_[key] = Spans(fx / kTwipsPerPixel, fy / kTwipsPerPixel, (fx + dx) / kTwipsPerPixel,
                            (fy + dy) / kTwipsPerPixel, kNoClip, kNoClip);
    dot_spans_ready_[key] = true;
  }
  *base_x = static_cast<int>(std::clamp<std::int64_t>(bx, -(1 << 28), 1 << 28));
  *base_y = static_cast<int>(std::clamp<std::int64_t>(by, -(1 << 28), 1 << 28));
  return &dot_spans_[key];
}

// Calls paint(index) for every pixel whose centre lies within the pen's radius of the segment.
template <class Paint>
void SimFramebuffer::Stamp(double x1, double y1, double x2, double y2, Paint paint) const {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  int base_x = 0, base_y = 0;
  std::vector<Span> uncached;
  const std::vector<Span>* spans = CachedDotSpans(x1, y1, x2, y2, &base_x, &base_y);
  if (!spans) {
    uncached = Spans(x1 / kTwipsPerPixel, y1 / kTwipsPerPixel, x2 / kTwipsPerPixel,
                     y2 / kTwipsPerPixel, width_, height_);
    spans = &uncached;
  }
  for (const Span& span : *spans) {
    const std::int64_t y = std::int64_t{base_y} + span.dy;
    if (y < 0 || y >= height_) continue;
    const std::int64_t first = std::max<std::int64_t>(std::int64_t{base_x} + span.first, 0);
    const std::int64_t last = std::min<std::int64_t>(std::int64_t{base_x} + span.last, width_ - 1);
    const size_t row = static_cast<size_t>(y) * width_;
    for (std::int64_t x = first; x <= last; ++x) paint(row + static_cast<size_t>(x));
  }
}

void SimFramebuffer::Line(double x1, double y1, double x2, double y2, ColorValue color) {
  Stamp(x1, y1, x2, y2, [&](size_t i) { pixels_[i] = color; });
}

void SimFramebuffer::Line(double x1, double y1, double x2, double y2, ColorValue color,
                          std::uint64_t group) {
  Line(x1, y1, x2, y2, color);
  if (live_.empty() || live_.back().id != group) live_.push_back({group, {}});
  live_.back().segments.push_back({x1, y1, x2, y2});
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
    for (const Segment& s : group.segments) {
      Stamp(s.x1, s.y1, s.x2, s.y2, [&](size_t i) { under_live[i] = true; });
    }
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
