// An animated GIF written frame by frame, looping forever. Each frame gets its own exact colour
// table when it holds 256 colours or fewer (a trail of ~110 rings does); otherwise colours go to
// the nearest of a fixed 6x7x6 cube.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zibel {

class GifMovie {
 public:
  // pixel(x, y) returns the colour value (red + 256 * green + 65536 * blue) of a frame.
  using PixelSource = std::function<std::int32_t(int x, int y)>;

  GifMovie();
  ~GifMovie();
  bool Open(const std::string& path, int width, int height, std::string* error);
  bool AddFrame(const PixelSource& pixel, int delay_centiseconds, std::string* error);
  bool Close(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zibel
