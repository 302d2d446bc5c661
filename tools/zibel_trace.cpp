// zibel-trace: runs the real Form1 on the simulated host and prints every host operation that
// changes something, one per line, in program order; or, with --summary, what the run came to.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/sim_host.hpp"
#include "window/form1.hpp"
#ifdef ZIBEL_HAVE_GIF
#include "gif_movie.hpp"
#endif

namespace {

using zibel::SimHost;

struct Resize {
  std::int64_t at_ms;
  float width, height;
};
struct Suspend {
  std::int64_t at_ms, by_ms;
};

struct TraceOptions {
  float width = 15360, height = 11520;
  std::int64_t ms = 1000;
  std::vector<std::int64_t> clicks;
  std::vector<Resize> resizes;
  std::vector<Suspend> suspends;
  std::string png;
  std::string gif;
  int fps = 20;
  double scale = 1;
  bool summary = false;
  std::int64_t jitter_ms = 0, overload_ms = 0;
  std::uint64_t seed = 1;
  double fail_rate = 0;
};

constexpr const char* kUsage =
    "usage: zibel-trace [--size WxH] [--ms T] [--click-at T] [--resize-at T:WxH]... [--png FILE]\n"
    "                   [--summary] [--jitter MS] [--overload MS] [--suspend T:MS]...\n"
    "                   [--fail-rate P] [--seed S] [--gif FILE [--fps N] [--scale S]]\n"
    "The op log goes to standard output unless --summary or --gif is given.\n";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zibel-trace: %s\n", message.c_str());
  std::exit(2);
}

template <class Int>
bool ParseInt(std::string_view text, Int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFloat(std::string_view text, float& out) {
  std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtof(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

bool ParseSize(std::string_view text, float& w, float& h) {
  size_t x = text.find('x');
  return x != std::string_view::npos && ParseFloat(text.substr(0, x), w) &&
         ParseFloat(text.substr(x + 1), h);
}

TraceOptions ParseArguments(int argc, char** argv) {
  TraceOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
      return argv[++i];
    };
    auto bad = [&](std::string_view v) { Fail("bad value for " + std::string(arg) + ": '" + std::string(v) + "'"); };
    if (arg == "--summary") {
      o.summary = true;
    } else if (arg == "--size") {
      std::string_view v = value();
      if (!ParseSize(v, o.width, o.height)) bad(v);
    } else if (arg == "--ms") {
      std::string_view v = value();
      if (!ParseInt(v, o.ms) || o.ms < 0) bad(v);
    } else if (arg == "--click-at") {
      std::string_view v = value();
      std::int64_t t;
      if (!ParseInt(v, t) || t < 0) bad(v);
      o.clicks.push_back(t);
    } else if (arg == "--resize-at") {
      std::string_view v = value();
      size_t colon = v.find(':');
      Resize r{};
      if (colon == std::string_view::npos || !ParseInt(v.substr(0, colon), r.at_ms) || r.at_ms < 0 ||
          !ParseSize(v.substr(colon + 1), r.width, r.height)) {
        bad(v);
      }
      o.resizes.push_back(r);
    } else if (arg == "--suspend") {
      std::string_view v = value();
      size_t colon = v.find(':');
      Suspend s{};
      if (colon == std::string_view::npos || !ParseInt(v.substr(0, colon), s.at_ms) || s.at_ms < 0 ||
          !ParseInt(v.substr(colon + 1), s.by_ms) || s.by_ms < 0) {
        bad(v);
      }
      o.suspends.push_back(s);
    } else if (arg == "--png") {
      o.png = value();
      if (o.png.empty()) bad(o.png);
    } else if (arg == "--gif") {
      o.gif = value();
      if (o.gif.empty()) bad(o.gif);
    } else if (arg == "--fps") {
      std::string_view v = value();
      if (!ParseInt(v, o.fps) || o.fps < 1 || o.fps > 100) bad(v);
    } else if (arg == "--scale") {
      std::string_view v = value();
      float scale = 0;
      if (!ParseFloat(v, scale) || !(scale > 0 && scale <= 4)) bad(v);
      o.scale = scale;
    } else if (arg == "--jitter") {
      std::string_view v = value();
      if (!ParseInt(v, o.jitter_ms) || o.jitter_ms < 0) bad(v);
    } else if (arg == "--overload") {
      std::string_view v = value();
      if (!ParseInt(v, o.overload_ms) || o.overload_ms < 0) bad(v);
    } else if (arg == "--seed") {
      std::string_view v = value();
      if (!ParseInt(v, o.seed)) bad(v);
    } else if (arg == "--fail-rate") {
      std::string_view v = value();
      char* end = nullptr;
      std::string s(v);
      o.fail_rate = std::strtod(s.c_str(), &end);
      if (s.empty() || end != s.c_str() + s.size() || !(o.fail_rate >= 0 && o.fail_rate <= 1)) bad(v);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      Fail("unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
  return o;
}

void PrintTrail(const char* key, const std::optional<std::int64_t>& value) {
  if (value) {
    std::printf("%s=%lld\n", key, static_cast<long long>(*value));
  } else {
    std::printf("%s=none\n", key);
  }
}

// Runs the program to the end of the trace, saving the window as a frame every 1/fps seconds of
// virtual time.
bool WriteGif(SimHost& host, zibel::Form1& form, const TraceOptions& o, std::string* error) {
#ifndef ZIBEL_HAVE_GIF
  (void)host, (void)form, (void)o;
  *error = "built without giflib: cannot write " + o.gif;
  return false;
#else
  const zibel::SimFramebuffer& fb = host.framebuffer();
  const int width = static_cast<int>(std::lround(fb.width() * o.scale));
  const int height = static_cast<int>(std::lround(fb.height() * o.scale));
  if (width < 1 || height < 1) {
    *error = "the window has no pixels to save";
    return false;
  }
  zibel::GifMovie movie;
  if (!movie.Open(o.gif, width, height, error)) return false;
  const std::int64_t frame_ms = 1000 / o.fps;
  auto pixel = [&](int x, int y) {
    int fx = std::min(static_cast<int>(x / o.scale), fb.width() - 1);
    int fy = std::min(static_cast<int>(y / o.scale), fb.height() - 1);
    // A resize can leave the window smaller than the movie: the rest is background.
    if (fx < 0 || fy < 0) return zibel::Form1::kDesign.back_color;
    return fb.At(fx, fy);
  };
  for (std::int64_t t = frame_ms; t <= o.ms && !host.stats().ended; t += frame_ms) {
    host.Run(form, t);
    if (!movie.AddFrame(pixel, static_cast<int>(frame_ms / 10), error)) return false;
  }
  return movie.Close(error);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  TraceOptions o = ParseArguments(argc, argv);

  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  SimHost::Options sim;
  sim.width_twips = o.width;
  sim.height_twips = o.height;
  sim.jitter_ms = o.jitter_ms;
  sim.overload_ms = o.overload_ms;
  sim.seed = o.seed;
  if (o.fail_rate > 0) {
    // Its own stream, so a failure rate does not change the jitter drawn for the same seed.
    auto rng = std::make_shared<std::mt19937_64>(o.seed ^ 0x5DEECE66Dull);
    double rate = o.fail_rate;
    sim.fail = [rng, rate](zibel::OpKind, std::uint64_t) {
      return std::generate_canonical<double, 53>(*rng) < rate;
    };
  }
  if (!o.summary && o.gif.empty()) {
    sim.on_op = [](const zibel::HostOp& op) {
      std::fputs(zibel::FormatOp(op).c_str(), stdout);
      std::fputc('\n', stdout);
    };
  }

  SimHost host(zibel::Form1::kDesign, sim);
  for (std::int64_t t : o.clicks) host.QueueClick(t);
  for (const Resize& r : o.resizes) host.QueueResize(r.at_ms, r.width, r.height);
  for (const Suspend& s : o.suspends) host.QueueSuspend(s.at_ms, s.by_ms);

  zibel::Form1 form(host);
  if (o.gif.empty()) {
    host.Run(form, o.ms);
  } else if (std::string error; !WriteGif(host, form, o, &error)) {
    std::fprintf(stderr, "zibel-trace: %s\n", error.c_str());
    return 1;
  }

  if (o.summary) {
    const SimHost::Stats& s = host.stats();
    std::printf("drawer_steps=%llu\n", static_cast<unsigned long long>(s.drawer_ticks * 5));
    std::printf("eraser_steps=%llu\n", static_cast<unsigned long long>(s.eraser_ticks * 5));
    PrintTrail("trail_min", s.trail_min);
    PrintTrail("trail_max", s.trail_max);
    std::printf("lit_pixels=%llu\n", static_cast<unsigned long long>(host.framebuffer().LitPixels()));
    std::printf("stale_pixels=%llu\n", static_cast<unsigned long long>(host.framebuffer().StalePixels()));
    std::printf("ended=%d\n", s.ended ? 1 : 0);
  }
  std::fflush(stdout);
  if (!o.png.empty()) {
    std::string error;
    if (!host.framebuffer().SavePng(o.png, &error)) {
      std::fprintf(stderr, "zibel-trace: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
