// What the desktop's own services tell zibel-idle over D-Bus, each followed while zibel-idle
// runs; a service that leaves the bus tells nothing more, and holds nothing:
//  - applications inhibiting idle (Hold::kInhibited): with GNOME's session manager
//    (org.gnome.SessionManager's InhibitedActions, flag 8); with KDE's power manager, where KDE's
//    screen locker hands each org.freedesktop.ScreenSaver Inhibit (PowerDevil's PolicyAgent:
//    HasInhibition of ChangeScreenSettings, and InhibitionsChanged); with zibel-idle's own
//    org.freedesktop.ScreenSaver on desktops that serve none (screensaver_service.hpp); and with
//    logind (BlockInhibited holding "idle", what `systemd-inhibit --what=idle` takes);
//  - the desktop's own shield or lock screen up (Hold::kShield): GNOME Shell's
//    org.gnome.ScreenSaver and the org.freedesktop.ScreenSaver of KDE Plasma's lock screen (which
//    KWin runs), each saying ActiveChanged and answering GetActive;
//  - the session locked (Hold::kLocked), where logind is on the system bus: its session's Lock
//    and Unlock signals and its LockedHint property;
//  - every monitor asleep, on GNOME (Mutter's DisplayConfig PowerSaveMode, which tells of all
//    monitors at once).
// A desktop without these services (sway) simply tells none of them.
//
// Platform: Linux, D-Bus. Dependencies: the bus plumbing (bus.hpp, sd-bus), the inhibition
// service (screensaver_service.hpp).
#pragma once

#include <memory>
#include <string>

#include "idle/bus.hpp"
#include "idle/idle_source.hpp"

namespace zibel::idle {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // Watches the session bus and the system bus (either may be null: not there), which the
  // caller dispatches, and reports what they tell to `events`, now and as it changes. Whatever
  // is not there is left out silently. Where the desktop serves no org.freedesktop.ScreenSaver
  // (neither GNOME nor KDE Plasma), zibel-idle serves it; when another program has the name,
  // `notice` gets one line that says so.
  static std::unique_ptr<DesktopServices> Watch(Bus* session, Bus* system, SessionEvents& events,
                                                std::string& notice);
};

}  // namespace zibel::idle
