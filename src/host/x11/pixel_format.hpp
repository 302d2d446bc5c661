// Colour values as the pixel values of the visual the X11 host draws with.
//
// Platform: X11 (Xlib's Visual only; no connection is needed). Limits: colours are exact on
// TrueColor visuals, each 8-bit component scaled to the nearest level its mask holds; every
// other visual gets the screen's black for colour value 0 (the background) and its white for
// every other colour. Dependencies: libX11 headers, the C++ standard library.
#pragma once

#include <X11/Xlib.h>

#include "contract/host.hpp"

namespace zibel {

class PixelFormat {
 public:
  // `black` and `white`: the screen's BlackPixel and WhitePixel, for visuals other than TrueColor.
  PixelFormat(const Visual* visual, unsigned long black, unsigned long white);

  unsigned long Pixel(ColorValue color) const;

 private:
  // One component's place in a TrueColor pixel: its mask's lowest bit and its largest level.
  struct Channel {
    Channel() = default;
    explicit Channel(unsigned long mask);
    unsigned long Place(unsigned long level) const;
    int shift = 0;
    unsigned long max = 0;
  };

  bool true_color_;
  unsigned long black_, white_;
  Channel red_, green_, blue_;
};

}  // namespace zibel
