// zibel-wayland-pointer: a mouse for compositors that have none (sway's headless backend has a
// seat without a pointer). It plugs in a virtual pointer (zwlr_virtual_pointer_v1), plays the
// actions given on the command line, and unplugs it when it exits.
//
// usage: zibel-wayland-pointer WxH ACTION...
//   WxH         the size of the output layout in logical pixels (positions are within it)
//   move X Y    to that point of the layout
//   click B     press and release button B: left, middle or right
//   wheel       one step of the wheel down and one up
//   wait MS     let MS milliseconds pass
// Each action ends with a round trip, so the compositor has taken it in before the next; the
// first comes 150 ms after the pointer is plugged in.
// Exit status 0 when every action was sent, 1 when the compositor lacks the protocol or goes,
// 2 on a bad command line.
#include <linux/input-event-codes.h>
#include <time.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

zwlr_virtual_pointer_manager_v1* g_manager = nullptr;
wl_seat* g_seat = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && g_seat == nullptr) {
    g_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

std::uint32_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1'000'000);
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "zibel-wayland-pointer: %s\nusage: zibel-wayland-pointer WxH ACTION...\n", why);
  std::exit(2);
}

int Number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1'000'000) Usage("bad number");
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned width = 0, height = 0;
  if (argc < 2 || std::sscanf(argv[1], "%ux%u", &width, &height) != 2 || width == 0 || height == 0) {
    Usage("the first argument is the layout's size, WxH");
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "zibel-wayland-pointer: no compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (g_manager == nullptr) {
    std::fprintf(stderr, "zibel-wayland-pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, g_seat);
  if (wl_display_roundtrip(display) < 0) return 1;
  // The seat now tells its clients that it has a pointer; events reach a client only once it has
  // asked for its wl_pointer, and a client may read its socket only at its next tick.
  const timespec settle{0, 150'000'000};
  nanosleep(&settle, nullptr);

  for (int i = 2; i < argc; ++i) {
    const std::string action = argv[i];
    auto operand = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("missing operand of " + action).c_str());
      return argv[++i];
    };
    if (action == "move") {
      const int x = Number(operand()), y = Number(operand());
      zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), static_cast<std::uint32_t>(x),
                                              static_cast<std::uint32_t>(y), width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (action == "click") {
      const std::string name = operand();
      const std::uint32_t button = name == "left" ? BTN_LEFT : name == "middle" ? BTN_MIDDLE
                                 : name == "right" ? BTN_RIGHT : 0;
      if (button == 0) Usage("buttons are left, middle and right");
      zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (action == "wheel") {
      for (int step : {10, -10}) {
        zwlr_virtual_pointer_v1_axis(pointer, NowMs(), WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(step));
        zwlr_virtual_pointer_v1_frame(pointer);
      }
    } else if (action == "wait") {
      const int ms = Number(operand());
      const timespec pause{ms / 1000, (ms % 1000) * 1'000'000L};
      nanosleep(&pause, nullptr);
    } else {
      Usage(("unknown action " + action).c_str());
    }
    if (wl_display_roundtrip(display) < 0) {
      std::fprintf(stderr, "zibel-wayland-pointer: lost the compositor\n");
      return 1;
    }
  }
  zwlr_virtual_pointer_v1_destroy(pointer);  // unplugs it: the compositor sees the client go
  zwlr_virtual_pointer_manager_v1_destroy(g_manager);
  if (g_seat != nullptr) wl_seat_destroy(g_seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
