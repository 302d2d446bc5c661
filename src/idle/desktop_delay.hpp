// The desktop's own delay before it blanks or locks the screen, which zibel-idle's idle time
// must stay under (delay_rule.hpp), read where XDG_CURRENT_DESKTOP names the desktop and
// followed while zibel-idle runs:
//  - GNOME: org.gnome.desktop.session idle-delay (seconds; 0: never), through GIO's GSettings;
//  - KDE Plasma: kscreenlockerrc's [Daemon] Autolock (true unless set) and Timeout (minutes, 5
//    unless set), in XDG_CONFIG_HOME (else ~/.config), else in XDG_CONFIG_DIRS (else /etc/xdg),
//    read with GLib's GKeyFile, and read again when the file changes (GIO's file monitor);
//  - elsewhere: none.
// GLib's main context is driven by zibel-idle's one loop: the descriptors to wait on and the
// time to wake are GLib's own (Prepare), and what they bring is dispatched after the wait.
//
// Platform: Linux. Dependencies: GLib and GIO.
#pragma once

#include <poll.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "idle/delay_rule.hpp"
#include "shared/clock.hpp"

namespace zibel::idle {

class DesktopDelayWatch {
 public:
  using Changed = std::function<void(const std::optional<DesktopDelay>&)>;
  virtual ~DesktopDelayWatch() = default;

  // The watch for this session's desktop; null where it has no delay zibel-idle can read.
  // `changed` hears each new delay (not the first: Current() tells that).
  static std::unique_ptr<DesktopDelayWatch> ForThisDesktop(Changed changed);

  virtual std::optional<DesktopDelay> Current() const = 0;

  // Before the loop's wait: appends GLib's descriptors to `fds`, from `first` on, and returns
  // when GLib wants to wake (nothing: no time of its own).
  virtual std::optional<Nanos> Prepare(std::vector<pollfd>& fds, std::size_t& first) = 0;
  // After the wait, with what poll() said of those descriptors: runs what is due.
  virtual void Dispatch(const std::vector<pollfd>& fds, std::size_t first) = 0;
};

}  // namespace zibel::idle
