// GNOME's idle time through Mutter's IdleMonitor and the session manager's inhibitors
// (gnome_idle.hpp).
//
// The calls are synchronous, with a short timeout: the session's services answer at once, and
// zibel-idle has nothing else to do meanwhile. Signals that come during a call wait in sd-bus's
// queue for the next Dispatch(). Calls go to the unique names that own the services, so that a
// new owner is never taken for the one the watches were added to.
#include "idle/gnome_idle.hpp"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "posix/runtime.hpp"
#include "host/wayland/connection.hpp"
#include "idle/launcher.hpp"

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

// A method call's answer: its reply, or its error.
struct Reply {
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    sd_bus_message_unref(message);
    sd_bus_error_free(&error);
  }
  std::string Why() const {
    return error.message != nullptr ? error.message : std::strerror(-status);
  }

  sd_bus_message* message = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int status = 0;
};

class GnomeIdle final : public IdleSource {
 public:
  GnomeIdle(sd_bus* bus, wl_display* display, std::uint32_t timeout_ms)
      : bus_(bus), compositor_(display), after_ms_(timeout_ms) {}
  ~GnomeIdle() override {
    sd_bus_flush_close_unref(bus_);
    if (compositor_.display() != nullptr) wl_display_disconnect(compositor_.display());
  }

  // Finds Mutter's IdleMonitor and the session manager, and adds the idle watch; false, with
  // `why`, when it cannot.
  bool Subscribe(std::string& why);

  int Fd() const override { return sd_bus_get_fd(bus_); }
  std::optional<short> Prepare() override;
  bool Dispatch(IdleEvents& events) override;
  bool Alive(IdleEvents& events) override;
  SessionEnd Ending() const override;

 private:
  enum class End { kNone, kBusClosed, kMutterGone, kCompositorGone, kRefused };

  template <typename... Args>
  bool Call(Reply& reply, const std::string& destination, const char* path, const char* interface,
            const char* member, std::uint64_t timeout_us, const char* types, Args... args);
  // A call to Mutter's IdleMonitor answering with one number of type `type`; nothing, with the
  // session ended, when Mutter refuses it.
  template <typename Number, typename... Args>
  std::optional<Number> AskMutter(const char* member, char type, const char* types, Args... args);
  // How the session ended when a call to Mutter failed.
  End Failed(const Reply& reply) const;
  void RemoveWatch(std::uint32_t& id);
  std::optional<std::string> OwnerOf(const char* name, std::string& why);

  template <int (GnomeIdle::*handler)(sd_bus_message*)>
  static int Handle(sd_bus_message* message, void* self, sd_bus_error*) {
    return (static_cast<GnomeIdle*>(self)->*handler)(message);
  }
  int OnWatchFired(sd_bus_message* message);
  int OnOwnerChanged(sd_bus_message* message);
  int OnPropertiesChanged(sd_bus_message* message);

  void RefreshInhibited();
  void SetInhibited(bool inhibited);
  // Reports Idle or Active if that changed, and holds Idle back for the full idle time after an
  // inhibition ended.
  void Update();

  sd_bus* const bus_;
  // Mutter's Wayland display, where the session has one: a saver that lost it ends before
  // Mutter, stopping, leaves the bus, and Alive() asks it rather than the bus alone.
  wayland::Connection compositor_;
  const std::uint32_t after_ms_;
  std::string mutter_;   // the unique name of the IdleMonitor's owner
  std::string manager_;  // the session manager's; empty: none
  std::uint32_t idle_watch_ = 0;
  std::uint32_t active_watch_ = 0;  // 0: none
  std::uint32_t held_watch_ = 0;    // 0: none
  bool mutter_idle_ = false;        // the idle watch fired, no activity since
  bool inhibited_ = false;
  std::optional<Nanos> uninhibited_at_;  // when the last inhibition ended
  bool reported_idle_ = false;
  End end_ = End::kNone;
  std::string refused_;    // End::kRefused: the call and why
  IdleEvents* events_ = nullptr;  // while dispatching
};

template <typename... Args>
bool GnomeIdle::Call(Reply& reply, const std::string& destination, const char* path, const char* interface,
                     const char* member, std::uint64_t timeout_us, const char* types, Args... args) {
  sd_bus_message* call = nullptr;
  int status = sd_bus_message_new_method_call(bus_, &call, destination.c_str(), path, interface, member);
  if (status >= 0) status = sd_bus_message_append(call, types, args...);
  if (status >= 0) status = sd_bus_call(bus_, call, timeout_us, &reply.error, &reply.message);
  sd_bus_message_unref(call);
  reply.status = status;
  return status >= 0;
}

template <typename Number, typename... Args>
std::optional<Number> GnomeIdle::AskMutter(const char* member, char type, const char* types, Args... args) {
  Reply reply;
  Number number{};
  const char signature[2] = {type, '\0'};
  if (Call(reply, mutter_, kMonitorPath, kMutter, member, kCallTimeoutUs, types, args...) &&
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
  if (sd_bus_is_open(bus_) <= 0) return End::kBusClosed;
  for (const char* gone : {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_NO_REPLY}) {
    if (sd_bus_error_has_name(&reply.error, gone)) return End::kMutterGone;
  }
  return End::kRefused;
}

void GnomeIdle::RemoveWatch(std::uint32_t& id) {
  if (id == 0) return;
  Reply ignored;  // a watch already gone is as good as removed
  Call(ignored, mutter_, kMonitorPath, kMutter, "RemoveWatch", kCallTimeoutUs, "u", id);
  id = 0;
}

std::optional<std::string> GnomeIdle::OwnerOf(const char* name, std::string& why) {
  Reply reply;
  const char* owner = nullptr;
  if (Call(reply, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
           kSetupTimeoutUs, "s", name) &&
      sd_bus_message_read(reply.message, "s", &owner) >= 0) {
    return std::string(owner);
  }
  why = reply.Why();
  return std::nullopt;
}

bool GnomeIdle::Subscribe(std::string& why) {
  // Watched before the owners are asked, so that no change falls between.
  auto owner_match = [](const char* name) {
    return std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
           name + "'";
  };
  // WatchFired is sent to the watch's owner alone and PropertiesChanged is matched on its object:
  // the senders are compared with the owners' unique names as they come.
  const std::string watch_match = std::string("type='signal',path='") + kMonitorPath + "',interface='" + kMutter +
                                  "',member='WatchFired'";
  const std::string properties_match = std::string("type='signal',path='") + kManagerPath +
                                       "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                       "arg0='" + kManager + "'";
  const std::pair<std::string, sd_bus_message_handler_t> matches[] = {
      {owner_match(kMutter), &Handle<&GnomeIdle::OnOwnerChanged>},
      {owner_match(kManager), &Handle<&GnomeIdle::OnOwnerChanged>},
      {watch_match, &Handle<&GnomeIdle::OnWatchFired>},
      {properties_match, &Handle<&GnomeIdle::OnPropertiesChanged>},
  };
  for (const auto& [rule, handler] : matches) {
    const int status = sd_bus_add_match(bus_, nullptr, rule.c_str(), handler, this);
    if (status < 0) {
      why = std::string("cannot watch the session bus: ") + std::strerror(-status);
      return false;
    }
  }

  std::string unowned;
  std::optional<std::string> mutter = OwnerOf(kMutter, unowned);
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
  manager_ = OwnerOf(kManager, unowned).value_or("");
  RefreshInhibited();
  return true;
}

std::optional<short> GnomeIdle::Prepare() {
  if (end_ != End::kNone) return std::nullopt;
  const int events = sd_bus_get_events(bus_);
  if (events < 0) {
    end_ = End::kBusClosed;
    return std::nullopt;
  }
  // Messages that came during a call wait in sd-bus's queue, not on the socket: a socket that
  // can be written to wakes the wait at once, and Dispatch() takes them.
  std::uint64_t due = 0;
  if (sd_bus_get_timeout(bus_, &due) >= 0 && due == 0) return static_cast<short>(events | POLLOUT);
  return static_cast<short>(events);
}

bool GnomeIdle::Dispatch(IdleEvents& events) {
  events_ = &events;
  int status = 0;
  while (end_ == End::kNone && (status = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (end_ == End::kNone && (status < 0 || sd_bus_is_open(bus_) <= 0)) end_ = End::kBusClosed;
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
  if (!Call(reply, mutter_, kMonitorPath, "org.freedesktop.DBus.Peer", "Ping", kPingTimeoutUs, "") &&
      !sd_bus_error_has_name(&reply.error, SD_BUS_ERROR_TIMEOUT)) {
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
    mutter_idle_ = true;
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
        mutter_idle_ = false;
      }
    }
  } else if (id == active_watch_) {
    active_watch_ = 0;
    mutter_idle_ = false;
    uninhibited_at_.reset();  // counted from this activity now
  } else if (id == held_watch_) {
    RemoveWatch(held_watch_);
  } else {
    return 0;
  }
  Update();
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
  const char* interface = nullptr;
  if (sender == nullptr || manager_.empty() || manager_ != sender ||
      sd_bus_message_read(message, "s", &interface) < 0 || std::strcmp(interface, kManager) != 0 ||
      sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
    return 0;
  }
  std::optional<std::uint32_t> actions;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* property = nullptr;
    std::uint32_t value = 0;
    if (sd_bus_message_read(message, "s", &property) < 0) return 0;
    if (std::strcmp(property, "InhibitedActions") == 0) {
      if (sd_bus_message_read(message, "v", "u", &value) < 0) return 0;
      actions = value;
    } else if (sd_bus_message_skip(message, "v") < 0) {
      return 0;
    }
    if (sd_bus_message_exit_container(message) < 0) return 0;
  }
  bool invalidated = false;
  char** names = nullptr;
  if (sd_bus_message_exit_container(message) >= 0 && sd_bus_message_read_strv(message, &names) >= 0) {
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
      invalidated = invalidated || std::strcmp(*name, "InhibitedActions") == 0;
      free(*name);
    }
    free(names);
  }
  if (actions) {
    SetInhibited((*actions & kInhibitIdle) != 0);
  } else if (invalidated) {
    RefreshInhibited();
  }
  return 0;
}

void GnomeIdle::RefreshInhibited() {
  // No session manager, or one that does not say: nothing is inhibited.
  bool inhibited = false;
  if (!manager_.empty()) {
    Reply property;
    std::uint32_t actions = 0;
    int asked = 0;
    if (Call(property, manager_, kManagerPath, "org.freedesktop.DBus.Properties", "Get", kCallTimeoutUs, "ss", kManager,
             "InhibitedActions") &&
        sd_bus_message_read(property.message, "v", "u", &actions) >= 0) {
      inhibited = (actions & kInhibitIdle) != 0;
    } else if (Reply reply; Call(reply, manager_, kManagerPath, kManager, "IsInhibited", kCallTimeoutUs, "u", kInhibitIdle) &&
                            sd_bus_message_read(reply.message, "b", &asked) >= 0) {
      inhibited = asked != 0;
    }
  }
  SetInhibited(inhibited);
}

void GnomeIdle::SetInhibited(bool inhibited) {
  if (inhibited == inhibited_) return;
  inhibited_ = inhibited;
  if (!inhibited) uninhibited_at_ = posix::MonotonicNow();
  Update();
}

void GnomeIdle::Update() {
  const bool quiet = mutter_idle_ && !inhibited_;
  bool idle = quiet;
  if (quiet && uninhibited_at_) {
    const Nanos since = posix::MonotonicNow() - *uninhibited_at_;
    const Nanos after = Nanos{after_ms_} * kNanosPerMilli;
    if (since < after) {
      idle = false;
      // Mutter's idle watches count from the last activity: this one fires when the full idle
      // time has passed since the inhibition ended, unless the user is back first.
      if (held_watch_ == 0) {
        const auto left_ms = static_cast<std::uint64_t>((after - since + kNanosPerMilli - 1) / kNanosPerMilli);
        if (std::optional<std::uint64_t> idle_ms = AskMutter<std::uint64_t>("GetIdletime", 't', "")) {
          if (auto watch = AskMutter<std::uint32_t>("AddIdleWatch", 'u', "t", *idle_ms + left_ms)) held_watch_ = *watch;
        }
      }
    }
  }
  if (!quiet || idle) RemoveWatch(held_watch_);
  if (idle != reported_idle_ && events_ != nullptr) {
    reported_idle_ = idle;
    idle ? events_->Idle() : events_->Active();
  }
}

}  // namespace

std::unique_ptr<IdleSource> ConnectGnomeIdle(std::uint32_t timeout_ms, std::string& why) {
  sd_bus* bus = nullptr;
  const int status = sd_bus_open_user(&bus);
  if (status < 0) {
    why = std::string("cannot connect to the session bus (DBUS_SESSION_BUS_ADDRESS): ") + std::strerror(-status);
    return nullptr;
  }
  // Null where no Wayland compositor answers (GNOME on X11): the bus alone tells then.
  wl_display* display = std::getenv("WAYLAND_DISPLAY") != nullptr ? wayland::Connection::Connect() : nullptr;
  auto source = std::make_unique<GnomeIdle>(bus, display, timeout_ms);
  if (!source->Subscribe(why)) return nullptr;
  return source;
}

}  // namespace zibel::idle
