// org.freedesktop.ScreenSaver's inhibitions, served by zibel-idle (screensaver_service.hpp).
#include "idle/screensaver_service.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace zibel::idle {
namespace {

constexpr const char* kName = "org.freedesktop.ScreenSaver";
// Where applications call it: the interface's own path, and the short one some use.
constexpr const char* kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

class Service final : public ScreenSaverService {
 public:
  Service(Bus& bus, Changed changed) : bus_(bus), changed_(std::move(changed)) {}

  bool Start(std::string& why);
  bool Owned() const override { return owned_; }

  // sd-bus's handlers, `self` being the service.
  static int OnInhibit(sd_bus_message* call, void* self, sd_bus_error*);
  static int OnUnInhibit(sd_bus_message* call, void* self, sd_bus_error*);
  static int OnOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*);

 private:
  void Tell();

  Bus& bus_;
  Changed changed_;
  bool owned_ = false;
  std::map<std::uint32_t, std::string> holders_;  // cookie -> the caller's unique name
  std::uint32_t next_cookie_ = 1;
  bool told_ = false;
};

const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", &Service::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", &Service::OnUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int Service::OnInhibit(sd_bus_message* call, void* data, sd_bus_error*) {
  auto* self = static_cast<Service*>(data);
  const char *application = nullptr, *reason = nullptr;
  const int status = sd_bus_message_read(call, "ss", &application, &reason);
  if (status < 0) return status;
  const char* sender = sd_bus_message_get_sender(call);
  if (sender == nullptr) return -EINVAL;
  // Never 0, which callers may take for none; unique as long as zibel-idle runs.
  const std::uint32_t cookie = self->next_cookie_++;
  if (self->next_cookie_ == 0) self->next_cookie_ = 1;
  self->holders_[cookie] = sender;
  self->Tell();
  return sd_bus_reply_method_return(call, "u", cookie);
}

int Service::OnUnInhibit(sd_bus_message* call, void* data, sd_bus_error*) {
  auto* self = static_cast<Service*>(data);
  std::uint32_t cookie = 0;
  const int status = sd_bus_message_read(call, "u", &cookie);
  if (status < 0) return status;
  // A cookie of another caller's, or one already gone, changes nothing.
  const char* sender = sd_bus_message_get_sender(call);
  auto found = self->holders_.find(cookie);
  if (found != self->holders_.end() && sender != nullptr && found->second == sender) self->holders_.erase(found);
  self->Tell();
  return sd_bus_reply_method_return(call, "");
}

int Service::OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<Service*>(data);
  const std::optional<Bus::OwnerChange> change = Bus::ReadOwnerChanged(message);
  if (!change) return 0;
  const char* name = change->name;
  if (std::strcmp(name, kName) == 0) {
    self->owned_ = self->bus_.UniqueName() == change->new_owner;
  } else if (name[0] == ':' && change->new_owner[0] == '\0') {
    // A caller left the bus: its inhibitions go with it.
    std::erase_if(self->holders_, [name](const auto& holder) { return holder.second == name; });
    self->Tell();
  }
  return 0;
}

void Service::Tell() {
  const bool inhibited = !holders_.empty();
  if (inhibited == told_) return;
  told_ = inhibited;
  changed_(inhibited);
}

bool Service::Start(std::string& why) {
  for (const char* path : kPaths) {
    if (!bus_.Serve(path, kName, kTable, this, why)) return false;
  }
  // Every name's owner changes, for the callers that leave (they are few on a session bus).
  if (!bus_.Match(Bus::OwnerChangedRule(nullptr), &Service::OnOwnerChanged, this, why)) {
    return false;
  }
  std::string refused;
  owned_ = bus_.RequestNameQueued(kName, refused);
  if (!refused.empty()) {
    why = refused;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ScreenSaverService> ScreenSaverService::Serve(Bus& bus, Changed changed, std::string& why) {
  auto service = std::make_unique<Service>(bus, std::move(changed));
  if (!service->Start(why)) return nullptr;
  return service;
}

}  // namespace zibel::idle
