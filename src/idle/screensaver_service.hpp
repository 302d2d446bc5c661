// org.freedesktop.ScreenSaver's inhibitions, served by zibel-idle where the desktop serves none
// (sway and the other wlroots desktops): applications (Chromium playing a video) call
// Inhibit(application, reason) -> cookie and UnInhibit(cookie) there, on the session bus, at
// /org/freedesktop/ScreenSaver or /ScreenSaver. Each Inhibit is held until its UnInhibit comes or
// its caller leaves the bus (a player that crashed does not keep the savers away for good), and
// the service tells whether any is held.
//
// The name is asked for in the bus's queue and left to whoever asks to replace it: an owner
// there already (another zibel-idle, a desktop's own service) keeps it, and zibel-idle serves it
// only once that one leaves. GNOME and KDE Plasma serve it themselves, and zibel-idle does not
// ask for it there (desktop_services.hpp follows their inhibitions their own way).
//
// Platform: Linux, D-Bus. Dependencies: the bus plumbing (bus.hpp, sd-bus).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "idle/bus.hpp"

namespace zibel::idle {

class ScreenSaverService {
 public:
  using Changed = std::function<void(bool inhibited)>;
  virtual ~ScreenSaverService() = default;

  // Serves the name on `bus`, which the caller dispatches; `changed` hears whether any
  // inhibition is held, as that changes. Null, with `why`, when the bus refuses.
  static std::unique_ptr<ScreenSaverService> Serve(Bus& bus, Changed changed, std::string& why);

  // Whether zibel-idle owns the name now (else it waits in the bus's queue).
  virtual bool Owned() const = 0;
};

}  // namespace zibel::idle
