// zibel-kwin-input: a mouse and a keyboard for KWin's headless session, through its fake input
// protocol (org_kde_kwin_fake_input; KWin grants it only to known programs unless it runs with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1, as the tests start it). KWin drops the fake devices when
// their client goes, so this one stays connected and takes its actions from standard input, one
// a line, answering each on standard output once KWin has taken it in (after a round trip):
// "ok", or "error: WHY" for a line it does not understand.
//
//   move X Y      the pointer to that point of the workspace, in logical pixels
//   click B       press and release button B: left, middle or right
//   wheel         one step of the wheel down and one up
//   type TEXT     the keys of TEXT (a-z, 0-9, space), then Enter
//
// It prints "ready" once it is connected and has authenticated, and ends at the end of its
// input. Exit status 0 then; 1 when there is no compositor, it lacks the protocol (at least
// version 4, for keys), or goes away.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client.h"

namespace {

constexpr std::uint32_t kNeededVersion = 4;  // keyboard_key
org_kde_kwin_fake_input* g_input = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= kNeededVersion) {
    g_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, kNeededVersion));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

// The evdev code of a character on a US keyboard, or 0.
std::uint32_t KeyCode(char c) {
  static const char* const kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const std::uint32_t kFirst[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
  if (c == ' ') return KEY_SPACE;
  for (int row = 0; row < 4; ++row) {
    if (const char* at = std::strchr(kRows[row], c); at != nullptr && c != '\0') {
      return kFirst[row] + static_cast<std::uint32_t>(at - kRows[row]);
    }
  }
  return 0;
}

void Key(std::uint32_t code) {
  org_kde_kwin_fake_input_keyboard_key(g_input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(g_input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
}

// Sends the action of one line; false with WHY for a line it does not understand.
bool Act(const std::string& line, std::string& why) {
  std::istringstream words(line);
  std::string action;
  words >> action;
  if (action == "move") {
    double x, y;
    if (!(words >> x >> y)) return why = "move takes X Y", false;
    org_kde_kwin_fake_input_pointer_motion_absolute(g_input, wl_fixed_from_double(x), wl_fixed_from_double(y));
  } else if (action == "click") {
    std::string name;
    words >> name;
    const std::uint32_t button = name == "left" ? BTN_LEFT : name == "middle" ? BTN_MIDDLE
                               : name == "right" ? BTN_RIGHT : 0;
    if (button == 0) return why = "buttons are left, middle and right", false;
    org_kde_kwin_fake_input_button(g_input, button, WL_POINTER_BUTTON_STATE_PRESSED);
    org_kde_kwin_fake_input_button(g_input, button, WL_POINTER_BUTTON_STATE_RELEASED);
  } else if (action == "wheel") {
    for (int step : {10, -10}) {
      org_kde_kwin_fake_input_axis(g_input, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(step));
    }
  } else if (action == "type") {
    std::string text = line.substr(line.find("type") + 4);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    for (char c : text) {
      if (KeyCode(c) == 0) return why = std::string("no key for '") + c + "'", false;
    }
    for (char c : text) Key(KeyCode(c));
    Key(KEY_ENTER);
  } else {
    return why = "unknown action '" + action + "'", false;
  }
  return true;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "zibel-kwin-input: no compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (g_input == nullptr) {
    std::fprintf(stderr, "zibel-kwin-input: the compositor offers no org_kde_kwin_fake_input of version %u\n",
                 kNeededVersion);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(g_input, "zibel tests", "end-to-end tests of the saver");
  if (wl_display_roundtrip(display) < 0) return 1;
  std::cout << "ready" << std::endl;

  std::string line, why;
  while (std::getline(std::cin, line)) {
    if (!Act(line, why)) {
      std::cout << "error: " << why << std::endl;
      continue;
    }
    if (wl_display_roundtrip(display) < 0) {
      std::fprintf(stderr, "zibel-kwin-input: lost the compositor\n");
      return 1;
    }
    std::cout << "ok" << std::endl;
  }
  org_kde_kwin_fake_input_destroy(g_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
