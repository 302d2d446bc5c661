// zibel-screen-check: judges a screenshot of a real host against the simulated host.
//
// The real hosts deliver the same ticks in the same order as the simulated one and paint a
// dot's pixels by the same rule (dot_pixels.hpp), and the screenshots are taken while the saver
// is stopped between two wake-ups, so the screen must show exactly what the simulated window
// shows after some whole number of drawer ticks. This tool finds that tick count and requires
// the two pictures to be equal, pixel for pixel and colour for colour.
//
// usage: zibel-screen-check SHOT.ppm [--ticks MIN:MAX] [--max-lit N] [--scale S] [--diff OUT.ppm]
//                           [--window WxH] [--at X,Y] [--shape-only [--since EARLIER.ppm]]
// --scale: the screen's scale (2 on a HiDPI output): the window is its size in the screenshot's
// pixels divided by it in logical pixels, 15 twips each, drawn in the screenshot's own pixels.
// --window, --at: the window is WxH pixels (default: the screenshot's size) with its corner at
// X,Y of the screenshot (default 0,0; either may be negative, the window may be larger than the
// picture): only the part of the window that the picture shows is judged, as a window of that
// size; the rest of the picture is not looked at.
// --shape-only: only what the picture shows on its own (dots, colours, centred on the window
// within 6 pixels instead of 3), not the simulation: for a window that changed size while it
// ran, whose rings the simulation of one size cannot repeat. With --since, only the pixels
// drawn since an earlier screenshot of the same screen (lit now, other then) are weighed: rings
// a resize stranded about the old centre, which stay as they are, then do not count.
// --diff writes a picture of the disagreement: red where only the screen is lit, green where
// only the simulation is, blue where both are lit in other colours, grey where they agree.
// Prints key=value lines; exit status 0 when every check holds, 1 otherwise, 2 on bad input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/sim/sim_host.hpp"
#include "window/form1.hpp"

namespace {

using zibel::ColorValue;

constexpr int kTickMs = 25;

struct Image {
  int width = 0, height = 0;
  std::vector<ColorValue> pixels;  // red + 256 green + 65536 blue
  ColorValue At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

[[noreturn]] void BadInput(const std::string& message) {
  std::fprintf(stderr, "zibel-screen-check: %s\n", message.c_str());
  std::exit(2);
}

// A binary PPM (P6, maxval 255), as ImageMagick writes it.
Image ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) BadInput("cannot read " + path);
  // Header fields are separated by white space and may be interleaved with # comments.
  auto token = [&in]() {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  Image image;
  const std::string magic = token();
  image.width = std::atoi(token().c_str());
  image.height = std::atoi(token().c_str());
  const int maxval = std::atoi(token().c_str());
  in.get();
  if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) {
    BadInput(path + " is not an 8-bit binary PPM");
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(image.width) * image.height * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) {
    BadInput(path + " is truncated");
  }
  image.pixels.resize(rgb.size() / 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = rgb[i * 3] + 256 * rgb[i * 3 + 1] + 65536 * rgb[i * 3 + 2];
  }
  return image;
}

// The part of the window that the screenshot shows: window pixel (x, y) is the screenshot's
// (x + at_x, y + at_y); x from left to right - 1, y from top to bottom - 1, in window pixels.
struct View {
  int at_x, at_y, left, top, right, bottom;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

std::uint64_t Differing(const Image& screen, const View& v, const zibel::SimFramebuffer& fb) {
  std::uint64_t differing = 0;
  for (int y = v.top; y < v.bottom; ++y) {
    for (int x = v.left; x < v.right; ++x) differing += screen.At(x + v.at_x, y + v.at_y) != fb.At(x, y);
  }
  return differing;
}

// What the screenshot shows of the window, as a picture of its own.
Image Crop(const Image& screen, const View& v) {
  Image image{v.width(), v.height(), {}};
  for (int y = v.top; y < v.bottom; ++y) {
    for (int x = v.left; x < v.right; ++x) image.pixels.push_back(screen.At(x + v.at_x, y + v.at_y));
  }
  return image;
}

void WriteDiff(const std::string& path, const Image& screen, const Image& sim) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << screen.width << ' ' << screen.height << "\n255\n";
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const ColorValue s = screen.At(x, y), m = sim.At(x, y);
      unsigned char rgb[3] = {0, 0, 0};
      if (s == m && s != 0) rgb[0] = rgb[1] = rgb[2] = 96;
      else if (s != 0 && m != 0) rgb[2] = 255;
      else if (s != 0) rgb[0] = 255;
      else if (m != 0) rgb[1] = 255;
      out.write(reinterpret_cast<const char*>(rgb), 3);
    }
  }
}

Image Snapshot(const zibel::SimFramebuffer& fb, const View& v) {
  Image image{v.width(), v.height(), {}};
  for (int y = v.top; y < v.bottom; ++y) {
    for (int x = v.left; x < v.right; ++x) image.pixels.push_back(fb.At(x, y));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    BadInput("usage: zibel-screen-check SHOT.ppm [--ticks MIN:MAX] [--max-lit N] [--scale S] [--diff OUT]"
             " [--window WxH] [--at X,Y] [--shape-only [--since EARLIER.ppm]]");
  }
  int min_ticks = 0, max_ticks = 200;
  double scale = 1;
  long long max_lit = -1;
  std::string diff_path;
  int window_width = 0, window_height = 0, at_x = 0, at_y = 0;
  bool shape_only = false;
  std::string since_path;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ticks" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d:%d", &min_ticks, &max_ticks) != 2 || min_ticks < 0 ||
          max_ticks < min_ticks) {
        BadInput("bad --ticks");
      }
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
      if (!(scale >= 0.5 && scale <= 8)) BadInput("bad --scale");
    } else if (arg == "--diff" && i + 1 < argc) {
      diff_path = argv[++i];
    } else if (arg == "--max-lit" && i + 1 < argc) {
      max_lit = std::atoll(argv[++i]);
    } else if (arg == "--window" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &window_width, &window_height) != 2 || window_width <= 0 ||
          window_height <= 0 || window_width > 32767 || window_height > 32767) {
        BadInput("bad --window");
      }
    } else if (arg == "--at" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &at_x, &at_y) != 2 || std::abs(at_x) > 32767 ||
          std::abs(at_y) > 32767) {
        BadInput("bad --at");
      }
    } else if (arg == "--shape-only") {
      shape_only = true;
    } else if (arg == "--since" && i + 1 < argc) {
      since_path = argv[++i];
    } else {
      BadInput("unknown argument " + arg);
    }
  }
  const Image screen = ReadPpm(argv[1]);
  if (!since_path.empty() && !shape_only) BadInput("--since goes with --shape-only");
  const Image earlier = since_path.empty() ? Image{} : ReadPpm(since_path);
  if (!since_path.empty() && (earlier.width != screen.width || earlier.height != screen.height)) {
    BadInput("the earlier screenshot has another size");
  }
  if (window_width == 0) {
    window_width = screen.width;
    window_height = screen.height;
  }
  const View view{at_x, at_y, std::max(0, -at_x), std::max(0, -at_y),
                  std::min(window_width, screen.width - at_x), std::min(window_height, screen.height - at_y)};
  if (view.width() <= 0 || view.height() <= 0) BadInput("the window is not in the picture");
  const Image shown = Crop(screen, view);
  const Image shown_before = since_path.empty() ? Image{} : Crop(earlier, view);
  bool ok = true;
  auto check = [&ok](bool holds, const char* what) {
    if (!holds) {
      std::printf("FAILED: %s\n", what);
      ok = false;
    }
  };

  // What the picture shows on its own: coloured dots on black, about the window's centre.
  // Every ring is five dots 72 degrees apart, so each ring's pixels balance about its centre,
  // which is the centre of the window; so do the slivers an eraser leaves of them after a
  // resize. The window's edges cut rings unevenly, so the balance is taken over the largest
  // disc about the centre.
  const double centre_x = window_width / 2.0, centre_y = window_height / 2.0;
  const double disc = std::min(window_width, window_height) / 2.0;
  std::uint64_t lit = 0, balanced = 0;
  double sum_x = 0, sum_y = 0;
  std::vector<ColorValue> colors;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      ColorValue c = shown.At(x, y);
      if (c == 0 || (!since_path.empty() && shown_before.At(x, y) == c)) continue;
      ++lit;
      colors.push_back(c);
      const double dx = view.left + x + 0.5 - centre_x, dy = view.top + y + 0.5 - centre_y;
      if (std::hypot(dx, dy) > disc) continue;
      ++balanced;
      sum_x += dx;
      sum_y += dy;
    }
  }
  std::sort(colors.begin(), colors.end());
  colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
  double off_x = balanced ? sum_x / balanced : 0;
  double off_y = balanced ? sum_y / balanced : 0;
  std::printf("size=%dx%d\nlit_pixels=%llu\ncolors=%zu\nlit_in_disc=%llu\ncentroid_offset=%.2f,%.2f\n",
              window_width, window_height, static_cast<unsigned long long>(lit), colors.size(),
              static_cast<unsigned long long>(balanced), off_x, off_y);
  check(lit > 0, "nothing is drawn");
  check(colors.size() >= 3, "the dots do not vary in colour");
  // Some rings' worth of pixels, or the balance says nothing.
  check(balanced >= 400, "too few lit pixels about the window's centre to tell where it is");
  // After a resize the eraser punches holes unevenly into the new rings: a little more room.
  check(std::hypot(off_x, off_y) <= (shape_only ? 6.0 : 3.0), "the lit pixels are not centred on the window");
  if (max_lit >= 0) {
    std::printf("max_lit=%lld\n", max_lit);
    check(static_cast<long long>(lit) <= max_lit, "more pixels are lit than the trail can hold");
  }

  if (shape_only) {
    std::printf("%s\n", ok ? "OK" : "MISMATCH");
    return ok ? 0 : 1;
  }

  // Which tick count of the simulation the screen shows: the one that differs least.
  zibel::SimHost::Options options;
  options.twips_per_pixel = zibel::kTwipsPerPixel / scale;
  options.width_twips = static_cast<float>(window_width * options.twips_per_pixel);
  options.height_twips = static_cast<float>(window_height * options.twips_per_pixel);
  options.max_side_px = std::max(window_width, window_height);
  zibel::SimHost sim(zibel::Form1::kDesign, options);
  zibel::Form1 form(sim);
  int match = -1;
  std::uint64_t least = 0, runner_up = 0;
  Image frame;
  for (int ticks = 0; ticks <= max_ticks; ++ticks) {
    sim.Run(form, std::int64_t{ticks} * kTickMs);
    if (ticks < min_ticks) continue;
    const zibel::SimFramebuffer& fb = sim.framebuffer();
    if (fb.width() != window_width || fb.height() != window_height) BadInput("simulated size differs");
    const std::uint64_t differing = Differing(screen, view, fb);
    if (match < 0 || differing < least) {
      runner_up = match < 0 ? differing : least;
      match = ticks;
      least = differing;
      frame = Snapshot(fb, view);
    } else if (differing < runner_up) {
      runner_up = differing;
    }
  }
  if (match < 0) BadInput("no tick count to compare with");
  std::printf("matched_ticks=%d\ndiffering_pixels=%llu\nnext_best_differing=%llu\n", match,
              static_cast<unsigned long long>(least), static_cast<unsigned long long>(runner_up));
  if (!diff_path.empty()) WriteDiff(diff_path, shown, frame);
  check(least == 0, "the screen differs from the simulated window at every tick count");
  std::printf("%s\n", ok ? "OK" : "MISMATCH");
  return ok ? 0 : 1;
}
