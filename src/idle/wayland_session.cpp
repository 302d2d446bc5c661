// zibel-idle's connection to the Wayland compositor (wayland_session.hpp).
#include "idle/wayland_session.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dpms-client.h"
#include "ext-idle-notify-v1-client.h"
#include "host/wayland/connection.hpp"
#include "host/wayland/listener.hpp"
#include "host/wayland/outputs.hpp"
#include "idle-client.h"
#include "posix/runtime.hpp"
#include "wlr-output-power-management-unstable-v1-client.h"

namespace zibel::idle {
namespace {

// WatchActivity: so short a notification says idled almost at once, and resumed at the next input.
constexpr std::uint32_t kActivityWatchMs = 100;

using wayland::kIgnore;

class Session final : public WaylandSession, private wayland::OutputsListener {
 public:
  Session(wl_display* display, SessionEvents& events) : connection_(display), events_(events) {}
  ~Session() override;

  // Binds the globals and learns the outputs; false, with `why`, when the compositor does not
  // answer.
  bool Start(std::string& why);

  bool WatchIdle(std::uint32_t timeout_ms, std::string& why) override;
  void SetTimeout(std::uint32_t timeout_ms) override;
  void WatchActivity() override;
  int Fd() const override { return wl_display_get_fd(connection_.display()); }
  std::optional<short> Prepare() override;
  bool Dispatch() override { return connection_.TryDispatch(std::nullopt); }
  bool Alive() override;
  SessionEnd Ending() const override;

 private:
  // What zibel-idle follows of each output (wayland::Outputs keeps the outputs and their names):
  // whether it was reported, and whether its monitor is on, as wlroots' power management or
  // KWin's DPMS tell.
  struct Output {
    wl_output* output;
    std::string name;  // as reported
    bool reported = false;
    zwlr_output_power_v1* power = nullptr;
    org_kde_kwin_dpms* dpms = nullptr;
    bool dpms_on = true;  // KWin's, until its done event
    bool on = true;
  };
  // One idle notification, of either protocol. A new idle time makes a new one; the old one is
  // kept while the session is idle, to say when the user is back. An activity watch says only
  // when the user is back.
  struct Notification {
    ext_idle_notification_v1* ext = nullptr;
    org_kde_kwin_idle_timeout* kde = nullptr;
    bool retiring = false;
    bool activity = false;
  };

  void Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  // OutputsListener: outputs came, went or were named. Follows them; once start-up is over,
  // reports those that came or went.
  void OutputsChanged() override;
  // Asks how its monitor is powered, where the compositor tells it.
  void AskPower(Output& output);
  void Forget(const Output& output);
  void Powered(Output& output, bool on);
  Output* FindOutput(const void* object);
  Notification Notify(std::uint32_t timeout_ms, bool activity);
  void Idled(const void* notification);
  void Resumed(const void* notification);
  void Destroy(Notification& n);
  // Destroys and forgets the notifications that `which` picks.
  template <class Which>
  void Drop(Which which) {
    for (Notification& n : notifications_) {
      if (which(n)) Destroy(n);
    }
    std::erase_if(notifications_, which);
  }

  wayland::Connection connection_;
  SessionEvents& events_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* notifier_ = nullptr;
  org_kde_kwin_idle* kde_idle_ = nullptr;
  wayland::Outputs outputs_{static_cast<wayland::OutputsListener&>(*this)};
  std::vector<Output> followed_;
  zwlr_output_power_manager_v1* power_manager_ = nullptr;
  org_kde_kwin_dpms_manager* dpms_manager_ = nullptr;
  bool started_ = false;  // start-up is over: outputs are reported as they are named
  bool unnamed_ = false;  // a compositor whose outputs have no names: one output, the unnamed one
  std::vector<Notification> notifications_;
  bool idle_ = false;  // as reported
};

Session::~Session() {
  for (Notification& n : notifications_) Destroy(n);
  for (const Output& o : followed_) Forget(o);
  if (power_manager_ != nullptr) zwlr_output_power_manager_v1_destroy(power_manager_);
  if (dpms_manager_ != nullptr) org_kde_kwin_dpms_manager_destroy(dpms_manager_);
  if (notifier_ != nullptr) ext_idle_notifier_v1_destroy(notifier_);
  if (kde_idle_ != nullptr) org_kde_kwin_idle_destroy(kde_idle_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(connection_.display());
}

void Session::Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto bind = [&](const wl_interface& wanted, std::uint32_t highest) {
    return wl_registry_bind(registry, name, &wanted, std::min(version, highest));
  };
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
    seat_ = static_cast<wl_seat*>(bind(wl_seat_interface, 1));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && notifier_ == nullptr) {
    notifier_ = static_cast<ext_idle_notifier_v1*>(bind(ext_idle_notifier_v1_interface, 1));
  } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && kde_idle_ == nullptr) {
    kde_idle_ = static_cast<org_kde_kwin_idle*>(bind(org_kde_kwin_idle_interface, 1));
  } else if (outputs_.Offered(registry, name, interface, version)) {
    // an output, or what names them
  } else if (std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) == 0 && power_manager_ == nullptr) {
    power_manager_ = static_cast<zwlr_output_power_manager_v1*>(bind(zwlr_output_power_manager_v1_interface, 1));
    for (Output& o : followed_) AskPower(o);
  } else if (std::strcmp(interface, org_kde_kwin_dpms_manager_interface.name) == 0 && dpms_manager_ == nullptr) {
    dpms_manager_ = static_cast<org_kde_kwin_dpms_manager*>(bind(org_kde_kwin_dpms_manager_interface, 1));
    for (Output& o : followed_) AskPower(o);
  }
}

void Session::OutputsChanged() {
  const std::vector<wayland::Outputs::Entry> there = outputs_.List();
  auto gone = [&there](const Output& o) {
    return std::none_of(there.begin(), there.end(), [&o](const auto& e) { return e.output == o.output; });
  };
  for (const Output& o : followed_) {
    if (!gone(o)) continue;
    Forget(o);
    if (o.reported && !unnamed_) events_.OutputRemoved(o.name);
  }
  std::erase_if(followed_, gone);
  // Come, and named.
  for (const auto& entry : there) {
    auto found = std::find_if(followed_.begin(), followed_.end(), [&entry](const Output& o) { return o.output == entry.output; });
    if (found == followed_.end()) {
      followed_.push_back({entry.output, {}});
      AskPower(followed_.back());
      found = followed_.end() - 1;
    }
    Output& o = *found;
    if (!started_ || unnamed_ || o.reported || entry.name.empty()) continue;
    o.name = entry.name;
    o.reported = true;
    events_.OutputAdded(o.name);
    if (!o.on) events_.OutputPowered(o.name, false);
  }
}

void Session::Forget(const Output& output) {
  if (output.power != nullptr) zwlr_output_power_v1_destroy(output.power);
  if (output.dpms != nullptr) org_kde_kwin_dpms_release(output.dpms);
}

Session::Output* Session::FindOutput(const void* object) {
  for (Output& o : followed_) {
    if (o.output == object || o.power == object || o.dpms == object) return &o;
  }
  return nullptr;
}

void Session::AskPower(Output& output) {
  // One way is enough: wlroots' where the compositor offers both.
  if (power_manager_ != nullptr && output.power == nullptr && output.dpms == nullptr) {
    output.power = zwlr_output_power_manager_v1_get_output_power(power_manager_, output.output);
    static constexpr zwlr_output_power_v1_listener kPower{
        .mode = [](void* data, zwlr_output_power_v1* power, std::uint32_t mode) {
          auto* self = static_cast<Session*>(data);
          if (Output* o = self->FindOutput(power)) self->Powered(*o, mode != ZWLR_OUTPUT_POWER_V1_MODE_OFF);
        },
        .failed = [](void* data, zwlr_output_power_v1* power) {
          // No power management there, or another client has it: taken as on from now.
          auto* self = static_cast<Session*>(data);
          if (Output* o = self->FindOutput(power)) {
            zwlr_output_power_v1_destroy(o->power);
            o->power = nullptr;
            self->Powered(*o, true);
          }
        }};
    zwlr_output_power_v1_add_listener(output.power, &kPower, this);
  } else if (dpms_manager_ != nullptr && power_manager_ == nullptr && output.dpms == nullptr) {
    output.dpms = org_kde_kwin_dpms_manager_get(dpms_manager_, output.output);
    static constexpr org_kde_kwin_dpms_listener kDpms{
        .supported = kIgnore,  // an output without DPMS says On
        .mode = [](void* data, org_kde_kwin_dpms* dpms, std::uint32_t mode) {
          if (Output* o = static_cast<Session*>(data)->FindOutput(dpms)) o->dpms_on = mode == ORG_KDE_KWIN_DPMS_MODE_ON;
        },
        .done = [](void* data, org_kde_kwin_dpms* dpms) {
          auto* self = static_cast<Session*>(data);
          if (Output* o = self->FindOutput(dpms)) self->Powered(*o, o->dpms_on);
        }};
    org_kde_kwin_dpms_add_listener(output.dpms, &kDpms, this);
  }
}

void Session::Powered(Output& output, bool on) {
  if (output.on == on) return;
  output.on = on;
  if (!started_) return;
  if (unnamed_) {
    // The one saver goes where the compositor puts it: it sleeps when every monitor does.
    const bool any = std::any_of(followed_.begin(), followed_.end(), [](const Output& o) { return o.on; });
    events_.OutputPowered("", any);
  } else if (output.reported) {
    events_.OutputPowered(output.name, on);
  }
}

bool Session::Start(std::string& why) {
  static constexpr wl_registry_listener kRegistry{
      .global = [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version) { static_cast<Session*>(data)->Global(registry, name, interface, version); },
      .global_remove = [](void* data, wl_registry*, std::uint32_t name) {
        static_cast<Session*>(data)->outputs_.Remove(name);
      }};
  registry_ = wl_display_get_registry(connection_.display());
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The globals, then what the outputs tell of themselves.
  for (int i = 0; i < 2; ++i) {
    if (connection_.RoundTrip(posix::MonotonicNow() + wayland::kAnswerTimeout) != wayland::Connection::Answer::kAnswered) {
      why = "the Wayland compositor did not answer";
      return false;
    }
  }
  started_ = true;
  // A compositor that names its outputs in neither way: one saver, where it puts it.
  const std::vector<wayland::Outputs::Entry> there = outputs_.List();
  if (!there.empty() && std::all_of(there.begin(), there.end(), [](const auto& e) { return e.name.empty(); })) {
    unnamed_ = true;
    events_.OutputAdded("");
    if (std::none_of(followed_.begin(), followed_.end(), [](const Output& o) { return o.on; })) {
      events_.OutputPowered("", false);
    }
    return true;
  }
  OutputsChanged();
  return true;
}

bool Session::WatchIdle(std::uint32_t timeout_ms, std::string& why) {
  if (seat_ == nullptr) {
    why = "the Wayland compositor offers no seat";
    return false;
  }
  if (notifier_ == nullptr && kde_idle_ == nullptr) {
    why = "the Wayland compositor tells no idle time: it offers neither ext_idle_notifier_v1 nor org_kde_kwin_idle";
    return false;
  }
  notifications_.push_back(Notify(timeout_ms, false));
  return true;
}

Session::Notification Session::Notify(std::uint32_t timeout_ms, bool activity) {
  Notification n;
  n.activity = activity;
  if (notifier_ != nullptr) {
    static constexpr ext_idle_notification_v1_listener kNotification{
        .idled = [](void* data, ext_idle_notification_v1* n) { static_cast<Session*>(data)->Idled(n); },
        .resumed = [](void* data, ext_idle_notification_v1* n) { static_cast<Session*>(data)->Resumed(n); }};
    n.ext = ext_idle_notifier_v1_get_idle_notification(notifier_, timeout_ms, seat_);
    ext_idle_notification_v1_add_listener(n.ext, &kNotification, this);
  } else {
    static constexpr org_kde_kwin_idle_timeout_listener kTimeout{
        .idle = [](void* data, org_kde_kwin_idle_timeout* n) { static_cast<Session*>(data)->Idled(n); },
        .resumed = [](void* data, org_kde_kwin_idle_timeout* n) { static_cast<Session*>(data)->Resumed(n); }};
    n.kde = org_kde_kwin_idle_get_idle_timeout(kde_idle_, seat_, timeout_ms);
    org_kde_kwin_idle_timeout_add_listener(n.kde, &kTimeout, this);
  }
  return n;
}

void Session::WatchActivity() {
  if (notifications_.empty()) return;  // not the idle source
  if (std::any_of(notifications_.begin(), notifications_.end(), [](const Notification& n) { return n.activity; })) return;
  notifications_.push_back(Notify(kActivityWatchMs, true));
}

void Session::SetTimeout(std::uint32_t timeout_ms) {
  if (notifications_.empty()) return;  // not the idle source
  // The ones there go when they can say no more: at once unless the session is idle, when they
  // are kept to say that the user is back.
  for (Notification& n : notifications_) n.retiring = !n.activity;
  if (!idle_) Drop([](const Notification& n) { return n.retiring; });
  notifications_.push_back(Notify(timeout_ms, false));
}

void Session::Idled(const void* notification) {
  for (const Notification& n : notifications_) {
    if ((n.ext == notification || n.kde == notification) && !n.retiring && !n.activity && !idle_) {
      idle_ = true;
      events_.Idle();
    }
  }
}

void Session::Resumed(const void* notification) {
  // Any of them: the user is back, and the retiring ones and the activity watch are done.
  const bool watched = std::any_of(notifications_.begin(), notifications_.end(), [&](const Notification& n) {
    return n.activity && (n.ext == notification || n.kde == notification);
  });
  Drop([](const Notification& n) { return n.retiring || n.activity; });
  if (idle_ || watched) {
    idle_ = false;
    events_.Active();
  }
}

void Session::Destroy(Notification& n) {
  if (n.ext != nullptr) ext_idle_notification_v1_destroy(n.ext);
  if (n.kde != nullptr) org_kde_kwin_idle_timeout_release(n.kde);
  n.ext = nullptr;
  n.kde = nullptr;
}

std::optional<short> Session::Prepare() {
  // What was read was dispatched at once (Dispatch): only the requests are left to send. A full
  // socket keeps the rest until it has room.
  if (wl_display_flush(connection_.display()) >= 0) return POLLIN;
  if (errno == EAGAIN) return POLLIN | POLLOUT;
  return std::nullopt;
}

bool Session::Alive() {
  const auto answer = connection_.RoundTrip(posix::MonotonicNow() + wayland::kAnswerTimeout);
  // A compositor too slow to answer is still there.
  return answer != wayland::Connection::Answer::kFailed;
}

SessionEnd Session::Ending() const {
  wl_display* display = connection_.display();
  if (wl_display_get_error(display) == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    return {"zibel-idle: the Wayland compositor ended the connection for protocol error " + std::to_string(code) +
                " on " + (interface != nullptr ? interface->name : "an unknown object") + "\n",
            1};
  }
  return {"zibel-idle: the Wayland session ended: the compositor closed the connection\n", 0};
}

}  // namespace

std::unique_ptr<WaylandSession> WaylandSession::Connect(SessionEvents& events, std::string& why) {
  wl_display* display = wayland::Connection::Connect();
  if (display == nullptr) {
    why = "no Wayland compositor answers (WAYLAND_DISPLAY, XDG_RUNTIME_DIR)";
    return nullptr;
  }
  auto session = std::make_unique<Session>(display, events);
  if (!session->Start(why)) return nullptr;
  return session;
}

}  // namespace zibel::idle
