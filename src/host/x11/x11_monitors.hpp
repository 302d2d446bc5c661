// Which monitor the X11 host's own window covers: the rule alone, apart from the server so
// that a unit test can hold it against every layout.
//
// Platform: none (plain integers; the X11 host fills them in from RandR's monitor list).
// Limits: up to what the server reports; monitors of no area are never chosen.
// Dependencies: the C++ standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zibel {

// One monitor as the server lists it, in screen pixels. `name` is the server's atom for it: it
// stays the same while the monitor changes mode or place, so it says which monitor is "ours".
struct MonitorArea {
  std::uint64_t name = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};

struct ScreenPoint {
  int x = 0, y = 0;
};

// The index of the monitor to cover: the one named `keep` while it is still there (the window
// stays where it is when another monitor becomes primary), else the primary one, else the one
// under the pointer, else the first. Nothing when no monitor has an area.
std::optional<std::size_t> ChooseMonitor(std::span<const MonitorArea> monitors,
                                         std::optional<std::uint64_t> keep,
                                         std::optional<ScreenPoint> pointer);

}  // namespace zibel
