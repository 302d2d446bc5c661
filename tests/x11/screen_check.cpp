// zibel-screen-check: judges a screenshot of the X11 saver against the simulated host.
//
// The X11 host delivers the same ticks in the same order as the simulated one, and the
// screenshots are taken while the saver is stopped between two wake-ups, so the screen must
// show what the simulated window shows after some whole number of drawer ticks. This tool
// finds that tick count and says how well the two agree. X rasterizes a round pen a little
// differently from the simulated framebuffer (points are rounded to whole pixels), so a pixel
// counts as matching when the other picture has it (or its colour) within one pixel.
//
// usage: zibel-screen-check SHOT.ppm [--ticks MIN:MAX] [--max-lit N] [--diff OUT.ppm]
// --diff writes a picture of the disagreement: red where only the screen is lit, green where
// only the simulation is, grey where both are.
// Prints key=value lines; exit status 0 when every check holds, 1 otherwise, 2 on bad input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/sim_host.hpp"
#include "window/form1.hpp"

namespace {

using zibel::ColorValue;

constexpr int kTickMs = 25;
constexpr int kNear = 1;  // pixels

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

// True when `image` has a lit pixel (optionally of `color`) at (x, y) or next to it.
bool LitNear(const Image& image, int x, int y, const ColorValue* color) {
  for (int dy = -kNear; dy <= kNear; ++dy) {
    for (int dx = -kNear; dx <= kNear; ++dx) {
      int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
      ColorValue c = image.At(nx, ny);
      if (c != 0 && (!color || c == *color)) return true;
    }
  }
  return false;
}

struct Agreement {
  std::uint64_t extra = 0;     // lit on the screen, nothing lit near it in the simulation
  std::uint64_t missing = 0;   // lit in the simulation, nothing lit near it on the screen
  std::uint64_t both = 0;      // lit in both
  std::uint64_t same_color = 0;  // of those, the simulation has the screen's colour near it
};

Agreement Compare(const Image& screen, const Image& sim) {
  Agreement a;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      ColorValue s = screen.At(x, y), m = sim.At(x, y);
      if (s != 0 && !LitNear(sim, x, y, nullptr)) ++a.extra;
      if (m != 0 && !LitNear(screen, x, y, nullptr)) ++a.missing;
      if (s != 0 && m != 0) {
        ++a.both;
        if (LitNear(sim, x, y, &s)) ++a.same_color;
      }
    }
  }
  return a;
}

void WriteDiff(const std::string& path, const Image& screen, const Image& sim) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << screen.width << ' ' << screen.height << "\n255\n";
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      bool s = screen.At(x, y) != 0, m = sim.At(x, y) != 0;
      unsigned char rgb[3] = {0, 0, 0};
      if (s && m) rgb[0] = rgb[1] = rgb[2] = 96;
      else if (s) rgb[0] = 255;
      else if (m) rgb[1] = 255;
      out.write(reinterpret_cast<const char*>(rgb), 3);
    }
  }
}

struct Candidate {
  int ticks;
  std::uint64_t differing;  // pixels lit in one picture and not the other
  Image frame;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) BadInput("usage: zibel-screen-check SHOT.ppm [--ticks MIN:MAX] [--max-lit N]");
  int min_ticks = 0, max_ticks = 200;
  long long max_lit = -1;
  std::string diff_path;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ticks" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d:%d", &min_ticks, &max_ticks) != 2 || min_ticks < 0 ||
          max_ticks < min_ticks) {
        BadInput("bad --ticks");
      }
    } else if (arg == "--diff" && i + 1 < argc) {
      diff_path = argv[++i];
    } else if (arg == "--max-lit" && i + 1 < argc) {
      max_lit = std::atoll(argv[++i]);
    } else {
      BadInput("unknown argument " + arg);
    }
  }
  const Image screen = ReadPpm(argv[1]);
  bool ok = true;
  auto check = [&ok](bool holds, const char* what) {
    if (!holds) {
      std::printf("FAILED: %s\n", what);
      ok = false;
    }
  };

  // What the picture shows on its own: coloured dots on black, about the centre.
  std::uint64_t lit = 0;
  double sum_x = 0, sum_y = 0;
  std::vector<ColorValue> colors;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      ColorValue c = screen.At(x, y);
      if (c == 0) continue;
      ++lit;
      sum_x += x + 0.5;
      sum_y += y + 0.5;
      colors.push_back(c);
    }
  }
  std::sort(colors.begin(), colors.end());
  colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
  // Every ring is five dots 72 degrees apart, so each ring's pixels balance about its centre,
  // which is the centre of the window.
  double off_x = lit ? sum_x / lit - screen.width / 2.0 : 0;
  double off_y = lit ? sum_y / lit - screen.height / 2.0 : 0;
  std::printf("size=%dx%d\nlit_pixels=%llu\ncolors=%zu\ncentroid_offset=%.2f,%.2f\n", screen.width,
              screen.height, static_cast<unsigned long long>(lit), colors.size(), off_x, off_y);
  check(lit > 0, "nothing is drawn");
  check(colors.size() >= 3, "the dots do not vary in colour");
  check(std::hypot(off_x, off_y) <= 3.0, "the lit pixels are not centred on the screen");
  if (max_lit >= 0) {
    std::printf("max_lit=%lld\n", max_lit);
    check(static_cast<long long>(lit) <= max_lit, "more pixels are lit than the trail can hold");
  }

  // Which tick count of the simulation the screen shows: a quick count of differing pixels
  // for every candidate, then the close comparison for the best few.
  zibel::SimHost::Options options;
  options.width_twips = static_cast<float>(screen.width * 15);
  options.height_twips = static_cast<float>(screen.height * 15);
  options.max_side_px = std::max(screen.width, screen.height);
  zibel::SimHost sim(zibel::Form1::kDesign, options);
  zibel::Form1 form(sim);
  std::vector<Candidate> best;
  constexpr size_t kKept = 3;
  for (int ticks = 0; ticks <= max_ticks; ++ticks) {
    sim.Run(form, std::int64_t{ticks} * kTickMs);
    if (ticks < min_ticks) continue;
    const zibel::SimFramebuffer& fb = sim.framebuffer();
    if (fb.width() != screen.width || fb.height() != screen.height) BadInput("simulated size differs");
    std::uint64_t differing = 0;
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) differing += (screen.At(x, y) != 0) != (fb.At(x, y) != 0);
    }
    if (best.size() == kKept && differing >= best.back().differing) continue;
    Candidate c{ticks, differing, Image{fb.width(), fb.height(), {}}};
    c.frame.pixels.resize(static_cast<size_t>(fb.width()) * fb.height());
    for (int y = 0; y < fb.height(); ++y) {
      for (int x = 0; x < fb.width(); ++x) c.frame.pixels[static_cast<size_t>(y) * fb.width() + x] = fb.At(x, y);
    }
    if (best.size() == kKept) best.pop_back();
    best.insert(std::upper_bound(best.begin(), best.end(), c,
                                 [](const Candidate& a, const Candidate& b) {
                                   return a.differing < b.differing;
                                 }),
                std::move(c));
  }
  const Candidate* match = nullptr;
  Agreement agreement;
  for (const Candidate& c : best) {
    Agreement a = Compare(screen, c.frame);
    std::printf("candidate_ticks=%d extra=%llu missing=%llu\n", c.ticks,
                static_cast<unsigned long long>(a.extra), static_cast<unsigned long long>(a.missing));
    if (!match || a.extra + a.missing < agreement.extra + agreement.missing) {
      match = &c;
      agreement = a;
    }
  }
  if (match == nullptr) BadInput("no tick count to compare with");
  double color_share = agreement.both ? static_cast<double>(agreement.same_color) / agreement.both : 0;
  std::printf("matched_ticks=%d\nextra_pixels=%llu\nmissing_pixels=%llu\ncolor_match=%.4f\n",
              match->ticks, static_cast<unsigned long long>(agreement.extra),
              static_cast<unsigned long long>(agreement.missing), color_share);
  if (!diff_path.empty()) WriteDiff(diff_path, screen, match->frame);
  // Rounding points to whole pixels moves a dot's edge by a pixel at most, which the one-pixel
  // tolerance absorbs. What is left are slivers one pixel thin where the eraser painted out
  // most, but not all, of a newer dot: seen up to about 0.5 % of the lit pixels. One tick more
  // or less already differs by several hundred pixels, a wrong centre or trail by far more.
  const std::uint64_t allowed = std::max<std::uint64_t>(40, lit / 100);
  check(agreement.extra <= allowed && agreement.missing <= allowed,
        "the screen differs from the simulated window at every tick count");
  check(color_share >= 0.98, "the colours differ from the simulated window's");
  std::printf("%s\n", ok ? "OK" : "MISMATCH");
  return ok ? 0 : 1;
}
