// zibel-kwin-shot: KWin's own picture of its whole workspace, as a binary PPM, for the tests on
// KWin (tests/kde). It calls org.kde.KWin.ScreenShot2.CaptureWorkspace on the session bus
// (sd-bus), asking for the outputs' native resolution: KWin writes the raw pixels into the pipe
// passed with the call and gives their size, row stride and layout (a QImage format) in its
// reply. The pixels may still be on their way when the reply comes, and KWin blocks on a full
// pipe, so the reply and the pipe are read side by side.
//
// usage: zibel-kwin-shot OUT.ppm
// KWin lets only known programs take screenshots unless it runs with
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1, as the tests start it.
// Exit status 0 with the picture written; 1 when the bus or KWin fails, refuses, or sends pixels
// that are not what its reply describes; 2 on a bad command line.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kTimeoutUs = 30'000'000;  // KWin renders in software here

struct Capture {
  bool replied = false;
  std::string error;  // KWin's or the bus's, when the call failed
  std::string type;
  std::uint32_t width = 0, height = 0, stride = 0, format = 0;
};

// Reads the reply's a{sv}; keys it does not know are skipped.
int ReadResults(sd_bus_message* reply, Capture& capture) {
  int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(reply, "s", &key)) < 0) return r;
    const char* contents = nullptr;
    if ((r = sd_bus_message_peek_type(reply, nullptr, &contents)) < 0) return r;
    const std::string name = key;
    std::uint32_t* number = name == "width"    ? &capture.width
                          : name == "height"   ? &capture.height
                          : name == "stride"   ? &capture.stride
                          : name == "format"   ? &capture.format
                                               : nullptr;
    if (number != nullptr && std::strcmp(contents, "u") == 0) {
      r = sd_bus_message_read(reply, "v", "u", number);
    } else if (name == "type" && std::strcmp(contents, "s") == 0) {
      const char* type = nullptr;
      r = sd_bus_message_read(reply, "v", "s", &type);
      if (r >= 0) capture.type = type;
    } else {
      r = sd_bus_message_skip(reply, "v");
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(reply);
}

int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& capture = *static_cast<Capture*>(userdata);
  capture.replied = true;
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    capture.error = std::string(error->name) + ": " + (error->message != nullptr ? error->message : "");
    return 0;
  }
  const int r = ReadResults(reply, capture);
  if (r < 0) capture.error = std::string("cannot read the reply: ") + std::strerror(-r);
  return 0;
}

std::uint64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "zibel-kwin-shot: %s\n", why.c_str());
  return 1;
}

// Where red, green and blue lie in a pixel of the QImage formats KWin sends, 4 bytes each.
bool ChannelOffsets(std::uint32_t format, int& red, int& green, int& blue) {
  switch (format) {
    case 4: case 5: case 6:  // RGB32, ARGB32 (premultiplied or not): 0xAARRGGBB, little-endian
      red = 2, green = 1, blue = 0;
      return true;
    case 16: case 17: case 18:  // RGBX8888, RGBA8888 (premultiplied or not): bytes R, G, B, A
      red = 0, green = 1, blue = 2;
      return true;
    default:
      return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zibel-kwin-shot OUT.ppm\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) return Fail(std::string("no session bus: ") + std::strerror(-r));

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  sd_bus_message* call = nullptr;
  r = sd_bus_message_new_method_call(bus, &call, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                     "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
  if (r >= 0) r = sd_bus_message_append(call, "a{sv}", 1, "native-resolution", "b", 1);
  if (r >= 0) r = sd_bus_message_append(call, "h", pipe_fds[1]);  // the message holds a copy
  Capture capture;
  if (r >= 0) r = sd_bus_call_async(bus, nullptr, call, OnReply, &capture, kTimeoutUs);
  sd_bus_message_unref(call);
  close(pipe_fds[1]);  // KWin's copy is then the only writer: its end of the data is our EOF
  if (r < 0) return Fail(std::string("cannot call KWin: ") + std::strerror(-r));

  std::vector<unsigned char> data;
  bool at_end = false;
  const std::uint64_t deadline = NowUs() + kTimeoutUs;
  while (!capture.replied || !at_end) {
    while ((r = sd_bus_process(bus, nullptr)) > 0) {}
    if (r < 0) return Fail(std::string("bus: ") + std::strerror(-r));
    if (capture.replied && at_end) break;
    for (;;) {
      unsigned char chunk[65536];
      const ssize_t n = at_end ? 0 : read(pipe_fds[0], chunk, sizeof chunk);
      if (n > 0) {
        data.insert(data.end(), chunk, chunk + n);
      } else if (n == 0) {
        at_end = true;
        break;
      } else if (errno == EAGAIN) {
        break;
      } else if (errno != EINTR) {
        return Fail(std::string("reading the pixels: ") + std::strerror(errno));
      }
    }
    if (capture.replied && at_end) break;
    const std::uint64_t now = NowUs();
    if (now >= deadline) return Fail("no picture from KWin in time");
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                     {at_end ? -1 : pipe_fds[0], POLLIN, 0}};
    std::uint64_t wait_us = deadline - now, bus_until = 0;
    if (sd_bus_get_timeout(bus, &bus_until) >= 0 && bus_until != UINT64_MAX) {
      wait_us = bus_until > now ? std::min(wait_us, bus_until - now) : 0;
    }
    if (poll(fds, 2, static_cast<int>((wait_us + 999) / 1000)) < 0 && errno != EINTR) {
      return Fail(std::string("poll: ") + std::strerror(errno));
    }
  }
  close(pipe_fds[0]);
  sd_bus_flush_close_unref(bus);

  if (!capture.error.empty()) return Fail("KWin: " + capture.error);
  if (!capture.type.empty() && capture.type != "raw") return Fail("pixels of type " + capture.type + ", not raw");
  int red, green, blue;
  if (!ChannelOffsets(capture.format, red, green, blue)) {
    return Fail("pixels in QImage format " + std::to_string(capture.format) + ", not one of 4 bytes");
  }
  const std::uint64_t width = capture.width, height = capture.height, stride = capture.stride;
  if (width == 0 || height == 0 || stride < width * 4 || data.size() != stride * height) {
    return Fail("the reply gives " + std::to_string(width) + "x" + std::to_string(height) + ", stride " +
                std::to_string(stride) + ", but " + std::to_string(data.size()) + " bytes came");
  }

  std::vector<unsigned char> rgb;
  rgb.reserve(width * height * 3);
  for (std::uint64_t y = 0; y < height; ++y) {
    const unsigned char* row = data.data() + y * stride;
    for (std::uint64_t x = 0; x < width; ++x) {
      const unsigned char* pixel = row + x * 4;
      rgb.insert(rgb.end(), {pixel[red], pixel[green], pixel[blue]});
    }
  }
  const std::string path = argv[1];
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return Fail("cannot write " + path);
  std::fprintf(out, "P6\n%u %u\n255\n", capture.width, capture.height);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
  if (std::fclose(out) != 0 || !written) return Fail("cannot write " + path);
  return 0;
}
