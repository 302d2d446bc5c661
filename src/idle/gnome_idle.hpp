// GNOME's idle time as zibel-idle's idle source, for Mutter, which offers no Wayland idle
// protocol: Mutter's IdleMonitor on the session bus (org.gnome.Mutter.IdleMonitor, object
// /org/gnome/Mutter/IdleMonitor/Core).
//
//  - Idle: Mutter's idle watch of the idle time fired. A user-active watch, added as the idle
//    watch fires (Mutter removes it once it fired), says Active.
//  - Mutter's IdleMonitor name losing its owner, or Mutter refusing a call, ends the session.
//  The idle inhibitors that applications hold with GNOME's session manager are the desktop's
//  holds (desktop_services.hpp), not this source's.
//
// Platform: Linux, GNOME (Mutter). Dependencies: the bus plumbing (bus.hpp, sd-bus).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "idle/bus.hpp"
#include "idle/idle_source.hpp"

namespace zibel::idle {

class GnomeIdle : public IdleSource {
 public:
  // Asks Mutter, on `bus` (the session bus, which the caller dispatches), to say when the
  // session has been idle for `timeout_ms`, reporting to `events`. Null, with the reason in
  // `why`, when Mutter's IdleMonitor is not on the bus or refuses the watch.
  static std::unique_ptr<GnomeIdle> Connect(Bus& bus, SessionEvents& events, std::uint32_t timeout_ms,
                                            std::string& why);

  // Mutter answers a ping (one too slow to answer still counts): false once the session ended.
  virtual bool Alive() = 0;
  // How the session ended, once Mutter left or refused a call; nothing while it goes on.
  virtual std::optional<SessionEnd> Ended() const = 0;
};

}  // namespace zibel::idle
