// GNOME's idle time through Mutter's IdleMonitor and the session manager's inhibitors
// (gnome_idle.hpp), wired on the bus plumbing (bus.hpp) and the rule that holds Idle back after
// an inhibition (idle_hold.hpp).
//
// Calls go to the unique names that own the services, so that a new owner is never taken for
// the one the watches were added to.
#include "idle/gnome_idle.hpp"

#include <systemd/sd-bus.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "host/wayland/connection.hpp"
#include "idle/bus.hpp"
#include "idle/idle_hold.hpp"
#include "posix/runtime.hpp"

namespace zibel::idle {
namespace {

constexpr const char* kMutter = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr std::uint32_t kInhibitIdle = 8;  // InhibitedActions' flag for idle
// Mutter answers from its compositing thread, which a heavy frame may hold for a while.
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;
// At start Mutter may still be busy starting the session.
constexpr std::uint64_t kSetupTimeoutUs = 10'000'000;
// Alive(): a second at most.
constexpr std::uint64_t kPingTimeoutUs = 1'000'000;

class GnomeIdle final : public IdleSource {
 public:
  GnomeIdle(Bus bus, wl_display* display, std::uint32_t timeout_ms)
      : bus_(std::move(bus)), compositor_(display), after_ms_(timeout_ms) {}
  ~GnomeIdle() override {
    if (compositor_.display() != nullptr) wl_display_disconnect(compositor_.display());
  }

  // Finds Mutter's IdleMonitor and the session manager, and adds the idle watch; false, with
  // `why`, when it cannot.
  bool Subscribe(std::string& why);

  int Fd() const override { return bus_.Fd(); }
  std::optional<short> Prepare() override;
  bool Dispatch(IdleEvents& events) override;
  bool Alive(IdleEvents& events) override;
  SessionEnd Ending() const override;

 private:
  enum class End { kNone, kBusClosed, kMutterGone, kCompositorGone, kRefused };

  // A call to Mutter's IdleMonitor answering with one number of type `type`; nothing, with the
  // session ended, when Mutter refuses it.
  template <typename Number, typename... Args>
  std::optional<Number> AskMutter(const char* member, char type, const char* types, Args... args);
  // How the session ended when a call to Mutter failed.
  End Failed(const Reply& reply) const;
  void RemoveWatch(std::uint32_t& id);

  template <int (GnomeIdle::*handler)(sd_bus_message*)>
  static int Handle(sd_bus_message* message, void* self, sd_bus_error*) {
    return (static_cast<GnomeIdle*>(self)->*handler)(message);
  }
  int OnWatchFired(sd_bus_message* message);
  int OnOwnerChanged(sd_bus_message* message);
  int OnPropertiesChanged(sd_bus_message* message);

  void RefreshInhibited();
  void SetInhibited(bool inhibited);
  // Decides whether the session is idle (DecideIdle), reports Idle or Active if that changed,
  // and keeps a watch for the end of the time Idle is held back for.
  void ReportIdleness();

  Bus bus_;
  // Mutter's Wayland display, where the session has one: a saver that lost it ends before
  // Mutter, stopping, leaves the bus, and Alive() asks it rather than the bus alone.
  wayland::Connection compositor_;
  const std::uint32_t after_ms_;
  std::string mutter_;   // the unique name of the IdleMonitor's owner
  std::string manager_;  // the session manager's; empty: none
  std::uint32_t idle_watch_ = 0;
  std::uint32_t active_watch_ = 0;  // 0: none
  // Fires when the full idle time has passed since the last inhibition ended; 0: none.
  std::uint32_t hold_end_watch_ = 0;
  IdleFacts facts_;  // idle_by_source: the idle watch fired, no activity since
  bool reported_idle_ = false;
  End end_ = End::kNone;
  std::string refused_;    // End::kRefused: the call and why
  IdleEvents* events_ = nullptr;  // while dispatching
};

template <typename Number, typename... Args>
std::optional<Number> GnomeIdle::AskMutter(const char* member, char type, const char* types, Args... args) {
  Reply reply;
  Number number{};
  const char signature[2] = {type, '\0'};
  if (bus_.Call(reply, mutter_, kMonitorPath, kMutter, member, kCallTimeoutUs, types, args...) &&
      sd_bus_message_read(reply.message, signature, &number) >= 0) {
    return number;
  }
  if (end_ == End::kNone) {
    end_ = Failed(reply);
    refused_ = std::string(member) + ": " + reply.Why();
  }
  return std::nullopt;
}

GnomeIdle::End GnomeIdle::Failed(const Reply& reply) const {
  if (!bus_.IsOpen()) return End::kBusClosed;
  return reply.CalleeGone() ? End::kMutterGone : End::kRefused;
}

void GnomeIdle::RemoveWatch(std::uint32_t& id) {
  if (id == 0) return;
  Reply ignored;  // a watch already gone is as good as removed
  bus_.Call(ignored, mutter_, kMonitorPath, kMutter, "RemoveWatch", kCallTimeoutUs, "u", id);
  id = 0;
}

bool GnomeIdle::Subscribe(std::string& why) {
  // Watched before the owners are asked, so that no change falls between.
  // WatchFired is sent to the watch's owner alone and PropertiesChanged is matched on its object:
  // the senders are compared with the owners' unique names as they come.
  const std::string watch_match = std::string("type='signal',path='") + kMonitorPath + "',interface='" + kMutter +
                                  "',member='WatchFired'";
  const std::string properties_match = Bus::PropertiesChangedRule(kManagerPath, kManager);
  const std::pair<std::string, sd_bus_message_handler_t> matches[] = {
      {Bus::OwnerChangedRule(kMutter), &Handle<&GnomeIdle::OnOwnerChanged>},
      {Bus::OwnerChangedRule(kManager), &Handle<&GnomeIdle::OnOwnerChanged>},
      {watch_match, &Handle<&GnomeIdle::OnWatchFired>},
      {properties_match, &Handle<&GnomeIdle::OnPropertiesChanged>},
  };
  for (const auto& [rule, handler] : matches) {
    if (!bus_.Match(rule, handler, this, why)) return false;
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
  manager_ = bus_.OwnerOf(kManager, kSetupTimeoutUs, unowned).value_or("");
  RefreshInhibited();
  return true;
}

std::optional<short> GnomeIdle::Prepare() {
  if (end_ != End::kNone) return std::nullopt;
  const std::optional<short> events = bus_.Events();
  if (!events) end_ = End::kBusClosed;
  return events;
}

bool GnomeIdle::Dispatch(IdleEvents& events) {
  events_ = &events;
  const bool open = bus_.Dispatch([this] { return end_ != End::kNone; });
  if (end_ == End::kNone && !open) end_ = End::kBusClosed;
  events_ = nullptr;
  return end_ == End::kNone;
}

bool GnomeIdle::Alive(IdleEvents& events) {
  if (end_ != End::kNone) return false;
  // A compositor too slow to answer is still there, and the bus is not asked then: a second at
  // most.
  if (compositor_.display() != nullptr) {
    switch (compositor_.RoundTrip(posix::MonotonicNow() + wayland::kAnswerTimeout)) {
      case wayland::Connection::Answer::kFailed:
        end_ = End::kCompositorGone;
        return false;
      case wayland::Connection::Answer::kTimedOut:
        return Dispatch(events);
      case wayland::Connection::Answer::kAnswered:
        break;
    }
  }
  Reply reply;
  // A Mutter too slow to answer is still there; one that left is not.
  if (!bus_.Call(reply, mutter_, kMonitorPath, "org.freedesktop.DBus.Peer", "Ping", kPingTimeoutUs, "") &&
      !reply.TimedOut()) {
    end_ = Failed(reply);
    refused_ = "Ping: " + reply.Why();
  }
  return Dispatch(events);
}

SessionEnd GnomeIdle::Ending() const {
  switch (end_) {
    case End::kMutterGone:
      return {"zibel-idle: the GNOME session ended: Mutter's IdleMonitor left the session bus\n", 0};
    case End::kCompositorGone:
      return {"zibel-idle: the GNOME session ended: Mutter closed its Wayland display\n", 0};
    case End::kRefused:
      return {"zibel-idle: Mutter's IdleMonitor refused " + refused_ + "\n", 1};
    case End::kNone:
    case End::kBusClosed:
      break;
  }
  return {"zibel-idle: the session ended: the session bus closed the connection\n", 0};
}

int GnomeIdle::OnWatchFired(sd_bus_message* message) {
  std::uint32_t id = 0;
  const char* sender = sd_bus_message_get_sender(message);
  if (sender == nullptr || mutter_ != sender || sd_bus_message_read(message, "u", &id) < 0 || id == 0) return 0;
  if (id == idle_watch_) {
    facts_.idle_by_source = true;
    // The user-active watch fires once and is gone: one for each idle period.
    if (active_watch_ == 0) {
      if (std::optional<std::uint32_t> watch = AskMutter<std::uint32_t>("AddUserActiveWatch", 'u', "")) {
        active_watch_ = *watch;
      }
      // Activity between the idle watch firing and the user-active watch being there would go
      // unseen: it shows as an idle time shorter than the watch's.
      const std::optional<std::uint64_t> idle_ms = AskMutter<std::uint64_t>("GetIdletime", 't', "");
      if (idle_ms && *idle_ms < after_ms_) {
        RemoveWatch(active_watch_);
        facts_.idle_by_source = false;
      }
    }
  } else if (id == active_watch_) {
    active_watch_ = 0;
    facts_.idle_by_source = false;
    facts_.uninhibited_at.reset();  // counted from this activity now
  } else if (id == hold_end_watch_) {
    RemoveWatch(hold_end_watch_);
  } else {
    return 0;
  }
  ReportIdleness();
  return 0;
}

int GnomeIdle::OnOwnerChanged(sd_bus_message* message) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (std::strcmp(name, kMutter) == 0) {
    // Its watches went with the owner that had them.
    if (new_owner[0] == '\0' || mutter_ != new_owner) end_ = End::kMutterGone;
  } else if (std::strcmp(name, kManager) == 0) {
    manager_ = new_owner;
    RefreshInhibited();
  }
  return 0;
}

int GnomeIdle::OnPropertiesChanged(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  if (sender == nullptr || manager_.empty() || manager_ != sender) return 0;
  std::uint32_t actions = 0;
  switch (Bus::ReadPropertiesChanged(message, kManager, "InhibitedActions", "u", &actions)) {
    case Bus::Change::kValue: SetInhibited((actions & kInhibitIdle) != 0); break;
    case Bus::Change::kInvalidated: RefreshInhibited(); break;
    case Bus::Change::kNone: break;
  }
  return 0;
}

void GnomeIdle::RefreshInhibited() {
  // No session manager, or one that does not say: nothing is inhibited.
  bool inhibited = false;
  if (!manager_.empty()) {
    std::uint32_t actions = 0;
    int asked = 0;
    if (Reply property; bus_.GetProperty(property, manager_, kManagerPath, kManager, "InhibitedActions",
                                         kCallTimeoutUs, "u", &actions)) {
      inhibited = (actions & kInhibitIdle) != 0;
    } else if (Reply reply; bus_.Call(reply, manager_, kManagerPath, kManager, "IsInhibited", kCallTimeoutUs, "u",
                                      kInhibitIdle) &&
                            sd_bus_message_read(reply.message, "b", &asked) >= 0) {
      inhibited = asked != 0;
    }
  }
  SetInhibited(inhibited);
}

void GnomeIdle::SetInhibited(bool inhibited) {
  if (inhibited == facts_.inhibited) return;
  facts_.inhibited = inhibited;
  if (!inhibited) facts_.uninhibited_at = posix::MonotonicNow();
  ReportIdleness();
}

void GnomeIdle::ReportIdleness() {
  const IdleDecision decision = DecideIdle(facts_, posix::MonotonicNow(), Nanos{after_ms_} * kNanosPerMilli);
  if (!decision.held_for) {
    RemoveWatch(hold_end_watch_);
  } else if (hold_end_watch_ == 0) {
    // Mutter's idle watches count from the last activity: this one fires when the full idle
    // time has passed since the inhibition ended, unless the user is back first.
    const auto left_ms = static_cast<std::uint64_t>((*decision.held_for + kNanosPerMilli - 1) / kNanosPerMilli);
    if (std::optional<std::uint64_t> idle_ms = AskMutter<std::uint64_t>("GetIdletime", 't', "")) {
      if (auto watch = AskMutter<std::uint32_t>("AddIdleWatch", 'u', "t", *idle_ms + left_ms)) hold_end_watch_ = *watch;
    }
  }
  if (decision.idle != reported_idle_ && events_ != nullptr) {
    reported_idle_ = decision.idle;
    decision.idle ? events_->Idle() : events_->Active();
  }
}

}  // namespace

std::unique_ptr<IdleSource> ConnectGnomeIdle(std::uint32_t timeout_ms, std::string& why) {
  std::optional<Bus> bus = Bus::OpenSession(why);
  if (!bus) return nullptr;
  // Null where no Wayland compositor answers (GNOME on X11): the bus alone tells then.
  wl_display* display = std::getenv("WAYLAND_DISPLAY") != nullptr ? wayland::Connection::Connect() : nullptr;
  auto source = std::make_unique<GnomeIdle>(std::move(*bus), display, timeout_ms);
  if (!source->Subscribe(why)) return nullptr;
  return source;
}

}  // namespace zibel::idle
