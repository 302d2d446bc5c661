// zibel-idle's connection to the Wayland compositor: the outputs, each saver's own, as they come
// and go (wl_output, named by itself from version 4 on, else by xdg-output; a compositor that
// names none has one output, the unnamed one, whose saver goes where the compositor puts it);
// whether each output's monitor sleeps (wlroots' zwlr_output_power_manager_v1, else KWin's
// org_kde_kwin_dpms; a compositor that offers neither, or an output it cannot tell of, counts as
// on); and, where the compositor tells idle time, the idle source: ext_idle_notifier_v1 (it
// honours the inhibitors applications hold), else org_kde_kwin_idle (older compositors, sway 1.7
// and wayfire 0.7 among them, which apply their idle inhibitors to it too), for the first seat.
// The next activity, when asked for (WatchActivity), is a notification of its own of 100 ms:
// idled almost at once, resumed at the next input.
//
// Platform: Linux with a Wayland compositor. Dependencies: libwayland-client and the Wayland
// host's connection (host/wayland/connection.hpp); the protocol glue is generated at build time
// from wayland-protocols' ext-idle-notify and xdg-output, plasma-wayland-protocols' idle.xml and
// dpms.xml, and the host's own description of wlroots' output power management.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "idle/idle_source.hpp"

namespace zibel::idle {

class WaylandSession : public IdleSource {
 public:
  // Connects to the compositor that WAYLAND_DISPLAY names and learns its outputs, reporting
  // them to `events`. Null, with the reason in `why`, when no compositor answers.
  static std::unique_ptr<WaylandSession> Connect(SessionEvents& events, std::string& why);

  // Asks to be told when the seat has been idle for `timeout_ms`: the idle source from then on.
  // False, with `why`, when the compositor offers no seat or neither protocol.
  virtual bool WatchIdle(std::uint32_t timeout_ms, std::string& why) = 0;

  // The descriptor to wait on, and before each wait the poll() events to wait for (nothing: the
  // session ended).
  virtual int Fd() const = 0;
  virtual std::optional<short> Prepare() = 0;
  // After each wait: takes in what came, without waiting, and reports it. False: the session
  // ended.
  virtual bool Dispatch() = 0;
  // A round trip, a second at most, reporting what comes meanwhile. False: the session ended.
  // Asked before a saver is blamed for ending: one that lost the compositor, or its output,
  // ends a moment before zibel-idle hears of it.
  virtual bool Alive() = 0;
  // Once Prepare(), Dispatch() or Alive() failed.
  virtual SessionEnd Ending() const = 0;
};

}  // namespace zibel::idle
