// GNOME's idle time as zibel-idle's idle source, for Mutter, which offers no Wayland idle
// protocol: Mutter's IdleMonitor on the session bus (org.gnome.Mutter.IdleMonitor, object
// /org/gnome/Mutter/IdleMonitor/Core), with the idle inhibitors that applications hold with the
// session manager (org.gnome.SessionManager's InhibitedActions, flag 8: idle).
//
//  - Idle: Mutter's idle watch of the given time fired and idle is not inhibited. A user-active
//    watch, added as the idle watch fires (Mutter removes it once it fired), says Active.
//  - An inhibitor taken while the session is idle stops the saver (Active): the application
//    asked for the screen to stay visible. The inhibitor released while the session is still
//    idle: the idle time is counted again from that moment, so the saver comes only after the
//    full time without activity (a film that just ended does not make the screen go black at
//    once). No session manager on the bus: nothing is inhibited.
//  - The session bus closing, or Mutter's IdleMonitor name losing its owner, ends the session;
//    so does Mutter's Wayland display closing, found when a saver ends (Mutter, stopping, drops
//    its Wayland clients a moment before it leaves the bus).
//
// Platform: Linux, GNOME (Mutter). Dependencies: the bus plumbing (bus.hpp, sd-bus), the rule
// that holds Idle back after an inhibition (idle_hold.hpp), the Wayland host's connection
// (host/wayland/connection.hpp) for Mutter's Wayland display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "idle/idle_source.hpp"

namespace zibel::idle {

// Connects to the session bus (DBUS_SESSION_BUS_ADDRESS) and asks Mutter to say when the session
// has been idle for `timeout_ms`. Null, with the reason in `why`, when there is no session bus or
// Mutter's IdleMonitor is not on it or refuses the watch.
std::unique_ptr<IdleSource> ConnectGnomeIdle(std::uint32_t timeout_ms, std::string& why);

}  // namespace zibel::idle
