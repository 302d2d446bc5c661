// zibel-idle: starts the saver, `zibel`, when the Wayland session has been idle for a while, and
// stops it when the user is back. For sessions that have no saver daemon (see docs/wayland.md,
// and the manual page docs/zibel-idle.1 for the options, messages and exit statuses).
//
// Platform: Linux (POSIX). Dependencies: the idle sources (wayland_idle; gnome_idle where built
// with sd-bus), the saver process and the policy (launcher), the POSIX runtime's clock and
// waiting (posix/runtime.hpp).
//
// How it runs: one thread, one loop. SIGCHLD, SIGTERM and SIGINT are blocked and read from a
// signalfd; the loop waits in ppoll() on that and on the idle source's descriptor, until the
// launcher's next wake-up. Every event goes to the launcher, and the launcher's actions are run
// here in the order given.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "posix/runtime.hpp"
#include "idle/idle_source.hpp"
#include "idle/launcher.hpp"
#include "idle/saver_process.hpp"
#include "idle/wayland_idle.hpp"
#ifdef ZIBEL_IDLE_GNOME
#include "idle/gnome_idle.hpp"
#endif

namespace zibel::idle {
namespace {

constexpr long kDefaultAfter = 300;
constexpr long kMaxAfter = 86400;

constexpr const char* kUsage =
    "usage: zibel-idle [--after SECONDS]\n"
    "Starts zibel when the Wayland session has been idle for SECONDS (1 to 86400, default 300),\n"
    "and stops it when the session is active again.\n";

void Say(const std::string& line) {
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(ignored);
}

[[noreturn]] void Usage(const char* why) {
  Say(std::string("zibel-idle: ") + why + "\n" + kUsage);
  std::exit(2);
}

long ParseOptions(int argc, char** argv) {
  long after = kDefaultAfter;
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
    after = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || after < 1 || after > kMaxAfter) {
      Usage("--after takes a whole number of seconds from 1 to 86400");
    }
  }
  return after;
}

// The launcher fed by the source, the signals and the clock, its actions run on the saver.
class Loop final : public IdleEvents {
 public:
  Loop(IdleSource& source, SaverProcess& saver, int signals)
      : source_(source), saver_(saver), signals_(signals), launcher_(saver.path()) {}

  [[noreturn]] void Run();

  // IdleEvents
  void Idle() override { Do(launcher_.Idle(posix::MonotonicNow())); }
  void Active() override { Do(launcher_.Active(posix::MonotonicNow())); }

 private:
  void Do(const Actions& actions);
  void ReadSignals();
  // The source failed: says how, once, and tells the launcher.
  void SessionOver();

  IdleSource& source_;
  SaverProcess& saver_;
  const int signals_;
  Launcher launcher_;
  bool session_ended_ = false;
};

void Loop::Do(const Actions& actions) {
  for (const Action& action : actions) {
    switch (action.kind) {
      case Action::Kind::kStart:
        if (auto failed = saver_.Start()) Do(launcher_.SaverEnded(posix::MonotonicNow(), *failed));
        break;
      case Action::Kind::kStop:
        saver_.Terminate();
        break;
      case Action::Kind::kKill:
        saver_.Kill();
        break;
      case Action::Kind::kSay:
        Say(action.line);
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
  }
  // SIGCHLD, or one that coalesced with another: look whether the saver ended either way.
  if (auto ended = saver_.Reap()) {
    if (!session_ended_ && !source_.Alive(*this)) SessionOver();
    Do(launcher_.SaverEnded(posix::MonotonicNow(), *ended));
  }
}

void Loop::SessionOver() {
  session_ended_ = true;
  const SessionEnd end = source_.Ending();
  Say(end.line);
  Do(launcher_.SessionEnded(posix::MonotonicNow(), end.status));
}

void Loop::Run() {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{signals_, POLLIN, 0}, pollfd{-1, 0, 0}};
    if (!session_ended_) {
      if (std::optional<short> events = source_.Prepare()) {
        fds[1] = {source_.Fd(), *events, 0};
      } else {
        SessionOver();
      }
    }
    const std::optional<Nanos> due = launcher_.NextWake();
    if (posix::PollUntil(fds.data(), fds.size(), due) < 0 && errno != EINTR) {
      Say(std::string("zibel-idle: cannot wait: ") + std::strerror(errno) + "\n");
      Do(launcher_.SessionEnded(posix::MonotonicNow(), 1));
    }
    ReadSignals();
    if (!session_ended_ && !source_.Dispatch(*this)) SessionOver();
    if (due && posix::MonotonicNow() >= *due) Do(launcher_.Wake(posix::MonotonicNow()));
  }
}

}  // namespace
}  // namespace zibel::idle

int main(int argc, char** argv) {
  using namespace zibel::idle;
  const long after = ParseOptions(argc, argv);

  sigset_t taken;
  sigemptyset(&taken);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT}) sigaddset(&taken, signal);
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
  std::string why;
  std::unique_ptr<IdleSource> source = ConnectWaylandIdle(after * 1000, why);
#ifdef ZIBEL_IDLE_GNOME
  // GNOME's compositor tells idle time over D-Bus alone.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!source && bus != nullptr && *bus != '\0') {
    std::string gnome_why;
    source = ConnectGnomeIdle(after * 1000, gnome_why);
    if (!source) why += "; and " + gnome_why;
  }
#endif
  if (!source) {
    Say("zibel-idle: " + why + "\n");
    return 1;
  }
  SaverProcess saver(saver_path);
  Loop loop(*source, saver, signals);
  loop.Run();
}
