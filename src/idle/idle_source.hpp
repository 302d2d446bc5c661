// What zibel-idle learns of the session, and from whom.
//
// Every source reports to SessionEvents, which main.cpp's loop turns into the launcher's events
// (launcher.hpp): the idle source (the compositor's idle notification, wayland_session.hpp; or
// Mutter's IdleMonitor, gnome_idle.hpp) says Idle when the session has been idle for the idle
// time and Active at the first activity after that, each once per change; the compositor's
// outputs come and go, and their monitors sleep and wake (wayland_session.hpp, or Mutter's
// DisplayConfig in desktop_services.hpp); the desktop's services hold the savers back
// (desktop_services.hpp, screensaver_service.hpp); the desktop's own delay changes
// (desktop_delay.hpp).
//
// A source is driven by the loop of the connection it lives on (the compositor's, a bus's): it
// reports as that connection is dispatched, never on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "idle/launcher.hpp"

namespace zibel::idle {

class SessionEvents {
 public:
  virtual void Idle() = 0;
  virtual void Active() = 0;
  virtual void OutputAdded(const OutputName& output) = 0;
  virtual void OutputRemoved(const OutputName& output) = 0;
  virtual void Held(Hold hold, bool held) = 0;
  // The monitor of `output` went to sleep (false) or woke; AllOutputsPowered: every one at once.
  virtual void OutputPowered(const OutputName& output, bool on) = 0;
  virtual void AllOutputsPowered(bool on) = 0;

 protected:
  ~SessionEvents() = default;
};

// How the session ended, for zibel-idle's last line and its exit status.
struct SessionEnd {
  std::string line;  // one line, with its newline
  int status;
};

class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // A new idle time: Idle comes once the session has been idle that long, counted afresh.
  virtual void SetTimeout(std::uint32_t timeout_ms) = 0;
  // Reports the next activity (Active) even though Idle was not reported: the savers the user
  // started now go with it.
  virtual void WatchActivity() = 0;
};

}  // namespace zibel::idle
