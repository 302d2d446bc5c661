// The Wayland compositor's idle notification (wayland_idle.hpp).
#include "idle/wayland_idle.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include "ext-idle-notify-v1-client.h"
#include "host/wayland/connection.hpp"
#include "idle-client.h"

namespace zibel::idle {
namespace {

class WaylandIdle final : public IdleSource {
 public:
  explicit WaylandIdle(wl_display* display) : connection_(display) {}
  ~WaylandIdle() override;

  // Binds the globals and asks for the notification; false, with `why`, when it cannot.
  bool Subscribe(std::uint32_t timeout_ms, std::string& why);

  int Fd() const override { return wl_display_get_fd(connection_.display()); }
  std::optional<short> Prepare() override;
  bool Dispatch(IdleEvents& events) override;
  bool Alive(IdleEvents& events) override;
  SessionEnd Ending() const override;

 private:
  void Global(wl_registry* registry, std::uint32_t name, const char* interface);
  void Report(bool idle) {
    if (events_ != nullptr) idle ? events_->Idle() : events_->Active();
  }

  wayland::Connection connection_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* notifier_ = nullptr;
  org_kde_kwin_idle* kde_idle_ = nullptr;
  ext_idle_notification_v1* notification_ = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout_ = nullptr;
  IdleEvents* events_ = nullptr;  // while dispatching
};

WaylandIdle::~WaylandIdle() {
  if (notification_ != nullptr) ext_idle_notification_v1_destroy(notification_);
  if (kde_timeout_ != nullptr) org_kde_kwin_idle_timeout_release(kde_timeout_);
  if (notifier_ != nullptr) ext_idle_notifier_v1_destroy(notifier_);
  if (kde_idle_ != nullptr) org_kde_kwin_idle_destroy(kde_idle_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(connection_.display());
}

void WaylandIdle::Global(wl_registry* registry, std::uint32_t name, const char* interface) {
  auto bind = [&](const wl_interface& wanted) { return wl_registry_bind(registry, name, &wanted, 1); };
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
    seat_ = static_cast<wl_seat*>(bind(wl_seat_interface));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && notifier_ == nullptr) {
    notifier_ = static_cast<ext_idle_notifier_v1*>(bind(ext_idle_notifier_v1_interface));
  } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && kde_idle_ == nullptr) {
    kde_idle_ = static_cast<org_kde_kwin_idle*>(bind(org_kde_kwin_idle_interface));
  }
}

bool WaylandIdle::Subscribe(std::uint32_t timeout_ms, std::string& why) {
  static constexpr wl_registry_listener kRegistry{
      .global = [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        static_cast<WaylandIdle*>(data)->Global(registry, name, interface);
      },
      .global_remove = [](void*, wl_registry*, std::uint32_t) {}};
  registry_ = wl_display_get_registry(connection_.display());
  wl_registry_add_listener(registry_, &kRegistry, this);
  if (connection_.RoundTrip(posix::MonotonicNow() + wayland::kAnswerTimeout) != wayland::Connection::Answer::kAnswered) {
    why = "the Wayland compositor did not answer";
    return false;
  }
  if (seat_ == nullptr) {
    why = "the Wayland compositor offers no seat";
    return false;
  }
  if (notifier_ != nullptr) {
    static constexpr ext_idle_notification_v1_listener kNotification{
        .idled = [](void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->Report(true); },
        .resumed = [](void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->Report(false); }};
    notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, timeout_ms, seat_);
    ext_idle_notification_v1_add_listener(notification_, &kNotification, this);
  } else if (kde_idle_ != nullptr) {
    static constexpr org_kde_kwin_idle_timeout_listener kTimeout{
        .idle = [](void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->Report(true); },
        .resumed = [](void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->Report(false); }};
    kde_timeout_ = org_kde_kwin_idle_get_idle_timeout(kde_idle_, seat_, timeout_ms);
    org_kde_kwin_idle_timeout_add_listener(kde_timeout_, &kTimeout, this);
  } else {
    why = "the Wayland compositor tells no idle time: it offers neither ext_idle_notifier_v1 nor org_kde_kwin_idle";
    return false;
  }
  return true;
}

std::optional<short> WaylandIdle::Prepare() {
  // What was read was dispatched at once (Dispatch): only the requests are left to send. A full
  // socket keeps the rest until it has room.
  if (wl_display_flush(connection_.display()) >= 0) return POLLIN;
  if (errno == EAGAIN) return POLLIN | POLLOUT;
  return std::nullopt;
}

bool WaylandIdle::Dispatch(IdleEvents& events) {
  events_ = &events;
  const bool alive = connection_.TryDispatch(std::nullopt);
  events_ = nullptr;
  return alive;
}

bool WaylandIdle::Alive(IdleEvents& events) {
  events_ = &events;
  const auto answer = connection_.RoundTrip(posix::MonotonicNow() + wayland::kAnswerTimeout);
  events_ = nullptr;
  // A compositor too slow to answer is still there.
  return answer != wayland::Connection::Answer::kFailed;
}

SessionEnd WaylandIdle::Ending() const {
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

std::unique_ptr<IdleSource> ConnectWaylandIdle(std::uint32_t timeout_ms, std::string& why) {
  wl_display* display = wayland::Connection::Connect();
  if (display == nullptr) {
    why = "no Wayland compositor answers (WAYLAND_DISPLAY, XDG_RUNTIME_DIR)";
    return nullptr;
  }
  auto source = std::make_unique<WaylandIdle>(display);
  if (!source->Subscribe(timeout_ms, why)) return nullptr;
  return source;
}

}  // namespace zibel::idle
