// GNOME's idle time through Mutter's IdleMonitor (gnome_idle.hpp), on the bus plumbing
// (bus.hpp).
//
// Calls go to the unique name that owns the IdleMonitor, so that a new owner is never taken for
// the one the watches were added to.
#include "idle/gnome_idle.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <utility>

namespace zibel::idle {
namespace {

constexpr const char* kMutter = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
// Mutter answers from its compositing thread, which a heavy frame may hold for a while.
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;
// At start Mutter may still be busy starting the session.
constexpr std::uint64_t kSetupTimeoutUs = 10'000'000;
// Alive(): a second at most.
constexpr std::uint64_t kPingTimeoutUs = 1'000'000;

class Gnome final : public GnomeIdle {
 public:
  Gnome(Bus& bus, SessionEvents& events, std::uint32_t timeout_ms)
      : bus_(bus), events_(events), after_ms_(timeout_ms) {}

  // Finds Mutter's IdleMonitor and adds the idle watch; false, with `why`, when it cannot.
  bool Subscribe(std::string& why);

  void SetTimeout(std::uint32_t timeout_ms) override;
  void WatchActivity() override;
  bool Alive() override;
  std::optional<SessionEnd> Ended() const override;

 private:
  enum class End { kNone, kMutterGone, kRefused };

  // A call to Mutter's IdleMonitor answering with one number of type `type`; nothing, with the
  // session ended, when Mutter refuses it.
  template <typename Number, typename... Args>
  std::optional<Number> AskMutter(const char* member, char type, const char* types, Args... args);
  void Failed(const Reply& reply, const std::string& call);
  void RemoveWatch(std::uint32_t& id);
  // The user-active watch, unless there is one.
  void AddActiveWatch();

  template <int (Gnome::*handler)(sd_bus_message*)>
  static int Handle(sd_bus_message* message, void* self, sd_bus_error*) {
    return (static_cast<Gnome*>(self)->*handler)(message);
  }
  int OnWatchFired(sd_bus_message* message);
  int OnOwnerChanged(sd_bus_message* message);

  Bus& bus_;
  SessionEvents& events_;
  std::uint32_t after_ms_;
  std::string mutter_;  // the unique name of the IdleMonitor's owner
  std::uint32_t idle_watch_ = 0;
  std::uint32_t active_watch_ = 0;  // 0: none
  bool idle_ = false;               // as reported
  bool watching_ = false;           // WatchActivity: the next activity is reported
  End end_ = End::kNone;
  std::string refused_;  // End::kRefused: the call and why
};

template <typename Number, typename... Args>
std::optional<Number> Gnome::AskMutter(const char* member, char type, const char* types, Args... args) {
  Reply reply;
  Number number{};
  const char signature[2] = {type, '\0'};
  if (bus_.Call(reply, mutter_, kMonitorPath, kMutter, member, kCallTimeoutUs, types, args...) &&
      sd_bus_message_read(reply.message, signature, &number) >= 0) {
    return number;
  }
  Failed(reply, member);
  return std::nullopt;
}

void Gnome::Failed(const Reply& reply, const std::string& call) {
  if (end_ != End::kNone) return;
  // A bus that closed is the loop's to see; a Mutter that left the bus or refused is ours.
  if (!bus_.IsOpen()) return;
  end_ = reply.CalleeGone() ? End::kMutterGone : End::kRefused;
  refused_ = call + ": " + reply.Why();
}

void Gnome::RemoveWatch(std::uint32_t& id) {
  if (id == 0) return;
  Reply ignored;  // a watch already gone is as good as removed
  bus_.Call(ignored, mutter_, kMonitorPath, kMutter, "RemoveWatch", kCallTimeoutUs, "u", id);
  id = 0;
}

bool Gnome::Subscribe(std::string& why) {
  // Watched before the owner is asked, so that no change falls between. WatchFired is sent to
  // the watch's owner alone: its sender is compared with Mutter's unique name as it comes.
  if (!bus_.Match(Bus::OwnerChangedRule(kMutter), &Handle<&Gnome::OnOwnerChanged>, this, why) ||
      !bus_.Match(std::string("type='signal',path='") + kMonitorPath + "',interface='" + kMutter +
                      "',member='WatchFired'",
                  &Handle<&Gnome::OnWatchFired>, this, why)) {
    return false;
  }
  std::string unowned;
  std::optional<std::string> mutter = bus_.OwnerOf(kMutter, kSetupTimeoutUs, unowned);
  if (!mutter) {
    why = std::string("Mutter's IdleMonitor is not on the session bus (") + kMutter + "): " + unowned;
    return false;
  }
  mutter_ = *mutter;
  const std::optional<std::uint32_t> watch = AskMutter<std::uint32_t>("AddIdleWatch", 'u', "t", std::uint64_t{after_ms_});
  if (!watch) {
    why = "Mutter's IdleMonitor refused " + refused_;
    return false;
  }
  idle_watch_ = *watch;
  return true;
}

void Gnome::SetTimeout(std::uint32_t timeout_ms) {
  after_ms_ = timeout_ms;
  // The user-active watch, if there is one, still says when the user is back.
  RemoveWatch(idle_watch_);
  if (auto watch = AskMutter<std::uint32_t>("AddIdleWatch", 'u', "t", std::uint64_t{after_ms_})) idle_watch_ = *watch;
}

void Gnome::AddActiveWatch() {
  if (active_watch_ != 0) return;
  if (std::optional<std::uint32_t> watch = AskMutter<std::uint32_t>("AddUserActiveWatch", 'u', "")) active_watch_ = *watch;
}

void Gnome::WatchActivity() {
  watching_ = true;
  AddActiveWatch();
}

bool Gnome::Alive() {
  if (end_ != End::kNone) return false;
  Reply reply;
  // A Mutter too slow to answer is still there; one that left is not.
  if (!bus_.Call(reply, mutter_, kMonitorPath, "org.freedesktop.DBus.Peer", "Ping", kPingTimeoutUs, "") &&
      !reply.TimedOut()) {
    Failed(reply, "Ping");
  }
  return end_ == End::kNone;
}

std::optional<SessionEnd> Gnome::Ended() const {
  switch (end_) {
    case End::kMutterGone:
      return SessionEnd{"zibel-idle: the GNOME session ended: Mutter's IdleMonitor left the session bus\n", 0};
    case End::kRefused:
      return SessionEnd{"zibel-idle: Mutter's IdleMonitor refused " + refused_ + "\n", 1};
    case End::kNone:
      break;
  }
  return std::nullopt;
}

int Gnome::OnWatchFired(sd_bus_message* message) {
  std::uint32_t id = 0;
  const char* sender = sd_bus_message_get_sender(message);
  if (end_ != End::kNone || sender == nullptr || mutter_ != sender || sd_bus_message_read(message, "u", &id) < 0 ||
      id == 0) {
    return 0;
  }
  if (id == idle_watch_ && !idle_) {
    // The user-active watch fires once and is gone: one for each idle period.
    AddActiveWatch();
    // Activity between the idle watch firing and the user-active watch being there would go
    // unseen: it shows as an idle time shorter than the watch's.
    const std::optional<std::uint64_t> idle_ms = AskMutter<std::uint64_t>("GetIdletime", 't', "");
    if (idle_ms && *idle_ms < after_ms_) {
      RemoveWatch(active_watch_);
      return 0;
    }
    idle_ = true;
    events_.Idle();
  } else if (id == active_watch_) {
    active_watch_ = 0;
    if (idle_ || watching_) {
      idle_ = false;
      watching_ = false;
      events_.Active();
    }
  }
  return 0;
}

int Gnome::OnOwnerChanged(sd_bus_message* message) {
  const std::optional<Bus::OwnerChange> change = Bus::ReadOwnerChanged(message);
  // Its watches went with the owner that had them.
  if (change && std::strcmp(change->name, kMutter) == 0 &&
      (change->new_owner[0] == '\0' || mutter_ != change->new_owner)) {
    end_ = End::kMutterGone;
  }
  return 0;
}

}  // namespace

std::unique_ptr<GnomeIdle> GnomeIdle::Connect(Bus& bus, SessionEvents& events, std::uint32_t timeout_ms,
                                              std::string& why) {
  auto source = std::make_unique<Gnome>(bus, events, timeout_ms);
  if (!source->Subscribe(why)) return nullptr;
  return source;
}

}  // namespace zibel::idle
