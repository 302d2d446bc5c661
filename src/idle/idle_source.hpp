// What zibel-idle needs of a way to learn that the session is idle: the Wayland compositor's idle
// notification (wayland_idle.hpp), or a desktop's own service over D-Bus.
//
// main.cpp's one loop waits in ppoll() on the source's descriptor beside its signalfd, with the
// launcher's next wake-up as the timeout: it calls Prepare() before each wait and Dispatch()
// after it, whatever woke it. A source reports through IdleEvents as it dispatches: Idle() when
// the session has been idle for the time it was given, Active() at the first activity after
// that, each once per change. The session counts as ended when Prepare(), Dispatch() or Alive()
// fails; Ending() then says how.
#pragma once

#include <optional>
#include <string>

namespace zibel::idle {

class IdleEvents {
 public:
  virtual void Idle() = 0;
  virtual void Active() = 0;

 protected:
  ~IdleEvents() = default;
};

// How the session ended, for zibel-idle's last line and its exit status.
struct SessionEnd {
  std::string line;  // one line, with its newline
  int status;
};

class IdleSource {
 public:
  virtual ~IdleSource() = default;

  // The descriptor to wait on.
  virtual int Fd() const = 0;
  // Before each wait: sends what is queued and returns the poll() events to wait for on Fd().
  // Nothing: the session ended.
  virtual std::optional<short> Prepare() = 0;
  // After each wait: takes in what came, without waiting, and reports it. False: the session
  // ended.
  virtual bool Dispatch(IdleEvents& events) = 0;
  // A round trip with the session, a second at most, reporting what comes meanwhile. False: the
  // session ended. Asked before a saver is blamed for ending: one that lost the compositor ends
  // a moment before zibel-idle hears of it.
  virtual bool Alive(IdleEvents& events) = 0;
  // Once Prepare(), Dispatch() or Alive() failed.
  virtual SessionEnd Ending() const = 0;
};

}  // namespace zibel::idle
