// What holds zibel-idle's savers back, told by the desktop's own services over D-Bus; each is
// followed while zibel-idle runs, and a service that leaves the bus holds nothing:
//  - applications inhibiting idle with GNOME's session manager (org.gnome.SessionManager's
//    InhibitedActions, flag 8): Hold::kInhibited;
//  - the desktop's own shield or lock screen up: GNOME Shell's org.gnome.ScreenSaver and the
//    org.freedesktop.ScreenSaver of KDE Plasma's lock screen (which KWin runs), each saying
//    ActiveChanged and answering GetActive: Hold::kShield;
//  - the session locked, where systemd-logind is on the system bus: its session's Lock and
//    Unlock signals and its LockedHint property: Hold::kLocked.
// A desktop without these services (sway) simply tells none of them.
//
// Platform: Linux, D-Bus. Dependencies: the bus plumbing (bus.hpp, sd-bus).
#pragma once

#include <memory>

#include "idle/bus.hpp"
#include "idle/idle_source.hpp"

namespace zibel::idle {

class DesktopHolds {
 public:
  virtual ~DesktopHolds() = default;

  // Watches the session bus and the system bus (either may be null: not there), which the
  // caller dispatches, and reports what holds the savers back to `events`, now and as it
  // changes. Whatever is not there is left out silently.
  static std::unique_ptr<DesktopHolds> Watch(Bus* session, Bus* system, SessionEvents& events);
};

}  // namespace zibel::idle
