// zibel-idle: starts the saver, `zibel`, on every output when the Wayland session has been idle
// for a while, and stops it when the user is back. For sessions that have no saver daemon (see
// docs/wayland.md, and the manual page docs/zibel-idle.1 for the options, messages and exit
// statuses).
//
// Platform: Linux (POSIX). Dependencies: the policy (launcher, delay_rule), the compositor's
// outputs and idle notification (wayland_session), GNOME's idle source and the desktop's holds
// where built with sd-bus (gnome_idle, desktop_services), the desktop's own delay where built with
// GIO (desktop_delay), the savers (saver_process), the POSIX runtime's clock and waiting
// (posix/runtime.hpp).
//
// How it runs: one thread, one loop. SIGCHLD, SIGTERM, SIGINT and SIGUSR1 (start the savers now)
// are blocked and read from a signalfd; the loop waits in ppoll() on that, the compositor's connection, the session and
// system buses and GLib's descriptors, until the launcher's next wake-up or GLib's. Whatever the
// sources report goes to the launcher, and the launcher's actions are run here in the order given.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "idle/delay_rule.hpp"
#include "idle/idle_source.hpp"
#include "idle/launcher.hpp"
#include "idle/saver_process.hpp"
#include "idle/wayland_session.hpp"
#include "posix/runtime.hpp"
#ifdef ZIBEL_IDLE_DBUS
#include "idle/bus.hpp"
#include "idle/desktop_services.hpp"
#include "idle/gnome_idle.hpp"
#endif
#ifdef ZIBEL_IDLE_GIO
#include "idle/desktop_delay.hpp"
#endif

namespace zibel::idle {
namespace {

constexpr long kMaxAfter = 86400;

constexpr const char* kUsage =
    "usage: zibel-idle [--after SECONDS]\n"
    "Starts zibel on every output when the Wayland session has been idle for SECONDS (1 to 86400;\n"
    "by default half the desktop's own screen blank or lock delay, else 300), and stops it when\n"
    "the session is active again.\n";

void Say(const std::string& line) {
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(ignored);
}

[[noreturn]] void Usage(const char* why) {
  Say(std::string("zibel-idle: ") + why + "\n" + kUsage);
  std::exit(2);
}

std::optional<long> ParseOptions(int argc, char** argv) {
  std::optional<long> after;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    std::string value;
    if (option == "--after" && i + 1 < argc) {
      value = argv[++i];
    } else if (option.rfind("--after=", 0) == 0) {
      value = option.substr(8);
    } else {
      Usage(option == "--after" ? "--after needs a number of seconds" : ("unknown option " + option).c_str());
    }
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || seconds < 1 || seconds > kMaxAfter) {
      Usage("--after takes a whole number of seconds from 1 to 86400");
    }
    after = seconds;
  }
  return after;
}

Nanos Seconds(long seconds) { return Nanos{seconds} * kNanosPerSecond; }
std::uint32_t Millis(long seconds) { return static_cast<std::uint32_t>(seconds * 1000); }

// The launcher fed by the sources, the signals and the clock, its actions run on the savers.
class Loop final : public SessionEvents {
 public:
  Loop(std::string saver_path, int signals, std::optional<long> given_after);

  // Connects to what tells of the session; false, with `why`, when nothing tells idle time.
  bool Connect(std::string& why);
  [[noreturn]] void Run();

  // SessionEvents
  void Idle() override { Do(launcher_.Idle(posix::MonotonicNow())); }
  void Active() override { Do(launcher_.Active(posix::MonotonicNow())); }
  void OutputAdded(const OutputName& output) override { Do(launcher_.OutputAdded(posix::MonotonicNow(), output)); }
  void OutputRemoved(const OutputName& output) override {
    Do(launcher_.OutputRemoved(posix::MonotonicNow(), output));
  }
  void Held(Hold hold, bool held) override { Do(launcher_.Held(posix::MonotonicNow(), hold, held)); }
  void OutputPowered(const OutputName& output, bool on) override {
    Do(launcher_.OutputPowered(posix::MonotonicNow(), output, on));
  }
  void AllOutputsPowered(bool on) override { Do(launcher_.AllPowered(posix::MonotonicNow(), on)); }

 private:
  // The idle time for the desktop's delay as it is now; says once when --after comes too late
  // for it.
  long ChooseAfter();
  void DesktopDelayChanged(const std::optional<DesktopDelay>& delay);
  void Do(const Actions& actions);
  void ReadSignals();
  // Asks every source of the session whether it is still there; the session is over (said) when
  // one is not.
  void CheckSessionAlive();
  // A source failed: says how, once, and tells the launcher.
  void SessionOver(const SessionEnd& end);

  const std::string saver_path_;
  const int signals_;
  const std::optional<long> given_after_;
  std::optional<std::string> said_;  // the last line about --after and the desktop's delay
#ifdef ZIBEL_IDLE_GIO
  std::unique_ptr<DesktopDelayWatch> delay_watch_ = DesktopDelayWatch::ForThisDesktop(
      [this](const std::optional<DesktopDelay>& delay) { DesktopDelayChanged(delay); });
  std::optional<DesktopDelay> desktop_delay_ = delay_watch_ ? delay_watch_->Current() : std::nullopt;
#else
  std::optional<DesktopDelay> desktop_delay_;
#endif
  long after_;
  Launcher launcher_;
  std::map<OutputName, std::unique_ptr<SaverProcess>> savers_;
  std::unique_ptr<WaylandSession> wayland_;
  IdleSource* idle_source_ = nullptr;
#ifdef ZIBEL_IDLE_DBUS
  std::optional<Bus> session_bus_, system_bus_;  // nothing: not reached
  std::unique_ptr<GnomeIdle> gnome_;
  std::unique_ptr<DesktopServices> services_;
#endif
  bool session_ended_ = false;
};

Loop::Loop(std::string saver_path, int signals, std::optional<long> given_after)
    : saver_path_(std::move(saver_path)),
      signals_(signals),
      given_after_(given_after),
      after_(ChooseAfter()),
      launcher_(saver_path_, Seconds(after_)) {}

long Loop::ChooseAfter() {
  const DelayChoice choice = ChooseDelay(given_after_, desktop_delay_);
  if (choice.warning && choice.warning != said_) Say(*choice.warning);
  said_ = choice.warning;
  return choice.after;
}

void Loop::DesktopDelayChanged(const std::optional<DesktopDelay>& delay) {
  desktop_delay_ = delay;
  const long after = ChooseAfter();
  if (after == after_) return;
  after_ = after;
  if (idle_source_ != nullptr) idle_source_->SetTimeout(Millis(after_));
  Do(launcher_.SetAfter(posix::MonotonicNow(), Seconds(after_)));
}

bool Loop::Connect(std::string& why) {
  wayland_ = WaylandSession::Connect(*this, why);
  if (wayland_ && wayland_->WatchIdle(Millis(after_), why)) idle_source_ = wayland_.get();
#ifdef ZIBEL_IDLE_DBUS
  std::string unused;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') session_bus_ = Bus::OpenSession(unused);
  system_bus_ = Bus::OpenSystem(unused);
  // GNOME's compositor tells idle time over D-Bus alone.
  if (idle_source_ == nullptr && session_bus_) {
    std::string gnome_why;
    gnome_ = GnomeIdle::Connect(*session_bus_, *this, Millis(after_), gnome_why);
    if (gnome_) {
      idle_source_ = gnome_.get();
    } else {
      why += "; and " + gnome_why;
    }
  }
#endif
  if (idle_source_ == nullptr) return false;
  // Without a compositor to name outputs (GNOME on X11), one saver, where the display puts it.
  if (!wayland_) OutputAdded("");
#ifdef ZIBEL_IDLE_DBUS
  std::string notice;
  services_ = DesktopServices::Watch(session_bus_ ? &*session_bus_ : nullptr, system_bus_ ? &*system_bus_ : nullptr,
                                     *this, notice);
  if (!notice.empty()) Say(notice);
#endif
  return true;
}

void Loop::Do(const Actions& actions) {
  for (const Action& action : actions) {
    switch (action.kind) {
      case Action::Kind::kStart: {
        auto& saver = savers_[action.output];
        saver = std::make_unique<SaverProcess>(saver_path_, action.output);
        if (auto failed = saver->Start()) Do(launcher_.SaverEnded(posix::MonotonicNow(), action.output, *failed));
        break;
      }
      case Action::Kind::kStop:
        if (auto found = savers_.find(action.output); found != savers_.end()) found->second->Terminate();
        break;
      case Action::Kind::kKill:
        if (auto found = savers_.find(action.output); found != savers_.end()) found->second->Kill();
        break;
      case Action::Kind::kSay:
        Say(action.line);
        break;
      case Action::Kind::kWatchActivity:
        if (idle_source_ != nullptr) idle_source_->WatchActivity();
        break;
      case Action::Kind::kEnd:
        std::exit(action.status);
    }
  }
}

void Loop::ReadSignals() {
  signalfd_siginfo info;
  while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) Do(launcher_.StopRequested(posix::MonotonicNow()));
    if (info.ssi_signo == SIGUSR1) Do(launcher_.StartNow(posix::MonotonicNow()));
  }
  // SIGCHLD, or one that coalesced with another: look which savers ended either way.
  std::vector<std::pair<OutputName, SaverEnd>> ended;
  for (auto& [output, saver] : savers_) {
    if (auto end = saver->Reap()) ended.emplace_back(output, *end);
  }
  if (ended.empty()) return;
  for (const auto& entry : ended) savers_.erase(entry.first);
  // A saver that lost the compositor, or its output, ends a moment before zibel-idle hears of
  // it: the session is asked first, so that neither is taken for the user's click.
  if (!session_ended_) CheckSessionAlive();
  for (const auto& [output, end] : ended) Do(launcher_.SaverEnded(posix::MonotonicNow(), output, end));
}

void Loop::CheckSessionAlive() {
  if (wayland_ && !wayland_->Alive()) {
    SessionOver(wayland_->Ending());
    return;
  }
#ifdef ZIBEL_IDLE_DBUS
  if (gnome_ && !gnome_->Alive()) SessionOver(*gnome_->Ended());
#endif
}

void Loop::SessionOver(const SessionEnd& end) {
  if (session_ended_) return;
  session_ended_ = true;
  Say(end.line);
  Do(launcher_.SessionEnded(posix::MonotonicNow(), end.status));
}

void Loop::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{signals_, POLLIN, 0});
    std::optional<Nanos> due = launcher_.NextWake();
    if (!session_ended_ && wayland_) {
      if (std::optional<short> events = wayland_->Prepare()) {
        fds.push_back({wayland_->Fd(), *events, 0});
      } else {
        SessionOver(wayland_->Ending());
      }
    }
#ifdef ZIBEL_IDLE_DBUS
    for (const std::optional<Bus>* bus : {&session_bus_, &system_bus_}) {
      if (session_ended_ || !*bus || !(*bus)->IsOpen()) continue;
      if (std::optional<short> events = (*bus)->Events()) fds.push_back({(*bus)->Fd(), *events, 0});
    }
#endif
#ifdef ZIBEL_IDLE_GIO
    std::size_t glib_first = 0;
    if (delay_watch_) {
      if (std::optional<Nanos> glib_due = delay_watch_->Prepare(fds, glib_first); glib_due && (!due || *glib_due < *due)) {
        due = glib_due;
      }
    }
#endif
    if (posix::PollUntil(fds.data(), fds.size(), due) < 0 && errno != EINTR) {
      Say(std::string("zibel-idle: cannot wait: ") + std::strerror(errno) + "\n");
      Do(launcher_.SessionEnded(posix::MonotonicNow(), 1));
    }
    ReadSignals();
    if (!session_ended_ && wayland_ && !wayland_->Dispatch()) SessionOver(wayland_->Ending());
#ifdef ZIBEL_IDLE_DBUS
    // A bus that closed is left alone from then on.
    if (!session_ended_ && session_bus_ && session_bus_->IsOpen() && !session_bus_->Dispatch([] { return false; })) {
      // GNOME's idle time comes over it: without it the session is over.
      if (gnome_) SessionOver({"zibel-idle: the session ended: the session bus closed the connection\n", 0});
    }
    if (!session_ended_ && gnome_) {
      if (std::optional<SessionEnd> end = gnome_->Ended()) SessionOver(*end);
    }
    if (!session_ended_ && system_bus_ && system_bus_->IsOpen()) system_bus_->Dispatch([] { return false; });
#endif
#ifdef ZIBEL_IDLE_GIO
    if (delay_watch_) delay_watch_->Dispatch(fds, glib_first);
#endif
    const Nanos now = posix::MonotonicNow();
    if (const std::optional<Nanos> wake = launcher_.NextWake(); wake && now >= *wake) Do(launcher_.Wake(now));
  }
}

}  // namespace
}  // namespace zibel::idle

int main(int argc, char** argv) {
  using namespace zibel::idle;
  const std::optional<long> after = ParseOptions(argc, argv);

  sigset_t taken;
  sigemptyset(&taken);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGUSR1}) sigaddset(&taken, signal);
  sigprocmask(SIG_BLOCK, &taken, nullptr);
  const int signals = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
  // A write to a dead connection must reach the source's own error handling.
  signal(SIGPIPE, SIG_IGN);

  const std::string saver_path = SaverBesideSelf();
  if (signals < 0 || saver_path.empty()) {
    Say(signals < 0 ? "zibel-idle: cannot take signals through a signalfd\n"
                    : "zibel-idle: cannot find its own executable (/proc/self/exe) to find zibel beside it\n");
    return 1;
  }
  Loop loop(saver_path, signals, after);
  std::string why;
  if (!loop.Connect(why)) {
    Say("zibel-idle: " + why + "\n");
    return 1;
  }
  loop.Run();
}
