// Colour values as pixel values (pixel_format.hpp).
#include "host/x11/pixel_format.hpp"

#include <bit>

namespace zibel {

PixelFormat::PixelFormat(const Visual* visual, unsigned long black, unsigned long white)
    : true_color_(visual->c_class == TrueColor), black_(black), white_(white) {
  if (true_color_) {
    red_ = Channel(visual->red_mask);
    green_ = Channel(visual->green_mask);
    blue_ = Channel(visual->blue_mask);
  }
}

unsigned long PixelFormat::Pixel(ColorValue color) const {
  if (!true_color_) return color == 0 ? black_ : white_;
  const auto r = static_cast<unsigned long>(color & 0xFF);
  const auto g = static_cast<unsigned long>((color >> 8) & 0xFF);
  const auto b = static_cast<unsigned long>((color >> 16) & 0xFF);
  return red_.Place(r) | green_.Place(g) | blue_.Place(b);
}

PixelFormat::Channel::Channel(unsigned long mask)
    : shift(mask ? std::countr_zero(mask) : 0), max(mask ? (mask >> shift) : 0) {}

unsigned long PixelFormat::Channel::Place(unsigned long level) const {
  return ((level * max + 127) / 255) << shift;
}

}  // namespace zibel
