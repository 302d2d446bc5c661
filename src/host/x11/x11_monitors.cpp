// Which monitor the X11 host's own window covers (see x11_monitors.hpp).
#include "host/x11/x11_monitors.hpp"

namespace zibel {

std::optional<std::size_t> ChooseMonitor(std::span<const MonitorArea> monitors,
                                         std::optional<std::uint64_t> keep,
                                         std::optional<ScreenPoint> pointer) {
  auto first_where = [&](auto&& holds) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const MonitorArea& m = monitors[i];
      if (m.width > 0 && m.height > 0 && holds(m)) return i;
    }
    return std::nullopt;
  };
  if (keep) {
    if (auto kept = first_where([&](const MonitorArea& m) { return m.name == *keep; })) return kept;
  }
  if (auto primary = first_where([](const MonitorArea& m) { return m.primary; })) return primary;
  if (pointer) {
    // Monitors may overlap (a client-defined monitor over an output's): the first listed wins.
    auto under = first_where([&](const MonitorArea& m) {
      return pointer->x >= m.x && pointer->y >= m.y && pointer->x < m.x + m.width &&
             pointer->y < m.y + m.height;
    });
    if (under) return under;
  }
  return first_where([](const MonitorArea&) { return true; });
}

}  // namespace zibel
