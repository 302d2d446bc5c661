// The Wayland compositor's idle notification as zibel-idle's idle source: ext_idle_notifier_v1
// where the compositor offers it (it honours the inhibitors applications hold), else
// org_kde_kwin_idle (older compositors, sway 1.7 and wayfire 0.7 among them, which apply their
// idle inhibitors to it too), for the first seat.
//
// Platform: Linux with a Wayland compositor. Dependencies: libwayland-client and the Wayland
// host's connection (host/wayland/connection.hpp); the protocol glue is generated at build time
// from wayland-protocols' ext-idle-notify and plasma-wayland-protocols' idle.xml.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "idle/idle_source.hpp"

namespace zibel::idle {

// Connects to the compositor that WAYLAND_DISPLAY names and asks to be told when the seat has
// been idle for `timeout_ms`. Null, with the reason in `why`, when no compositor answers or it
// offers no seat or neither protocol.
std::unique_ptr<IdleSource> ConnectWaylandIdle(std::uint32_t timeout_ms, std::string& why);

}  // namespace zibel::idle
