// What the desktop's services tell (desktop_services.hpp).
//
// Each service is asked for its state when it comes on the bus (and at start), and followed by
// its signals from then on; signals are taken only from the service's present owner, by its
// unique name. Holds of one kind from several services are one hold while any of them holds.
#include "idle/desktop_services.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "idle/current_desktop.hpp"
#include "idle/screensaver_service.hpp"

namespace zibel::idle {
namespace {

constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr std::uint32_t kInhibitIdle = 8;  // InhibitedActions' flag for idle

// A service saying ActiveChanged(b) and answering GetActive() on the same interface.
struct Shield {
  const char* name;
  const char* interface;
  const char* path;  // where GetActive is asked
};
constexpr std::array<Shield, 2> kShields{{
    {"org.gnome.ScreenSaver", "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
}};

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";

// KDE's power manager, which KDE's screen locker hands the ScreenSaver inhibitions to.
constexpr const char* kAgent = "org.kde.Solid.PowerManagement.PolicyAgent";
constexpr const char* kAgentPath = "/org/kde/Solid/PowerManagement/PolicyAgent";
constexpr std::uint32_t kChangeScreenSettings = 4;

constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";

// logind's BlockInhibited: what is blocked, as "handle-lid-switch:idle:sleep".
bool BlocksIdle(const char* blocked) {
  return (std::string(":") + blocked + ":").find(":idle:") != std::string::npos;
}

class Holds final : public DesktopServices {
 public:
  Holds(Bus* session, Bus* system, SessionEvents& events) : session_(session), system_(system), events_(events) {}

  void Start();
  // zibel-idle's own org.freedesktop.ScreenSaver; `notice`: one line when another program has it.
  void ServeScreenSaver(std::string& notice);

 private:
  // Who says what: each sets one flag of one hold.
  enum Source {
    kSessionManager,
    kPolicyAgent,
    kOwnService,
    kLogindBlock,
    kGnomeShield,
    kFreedesktopShield,
    kLogind,
    kSources
  };
  static Hold HoldOf(Source source);
  // The shield of kShields[index].
  static Source ShieldSource(std::size_t index) { return index == 0 ? kGnomeShield : kFreedesktopShield; }
  void Set(Source source, bool held);

  template <int (Holds::*handler)(sd_bus_message*)>
  static int Handle(sd_bus_message* message, void* self, sd_bus_error*) {
    return (static_cast<Holds*>(self)->*handler)(message);
  }

  // The session manager's inhibitors.
  void RefreshInhibited();
  int OnManagerOwner(sd_bus_message* message);
  int OnManagerProperties(sd_bus_message* message);
  // The shields.
  void RefreshShield(std::size_t index);
  int OnShieldOwner(sd_bus_message* message);
  int OnActiveChanged(sd_bus_message* message);
  // KDE's power manager.
  void RefreshAgent();
  int OnAgentOwner(sd_bus_message* message);
  int OnInhibitionsChanged(sd_bus_message* message);
  // logind's block inhibitors.
  void RefreshBlock();
  int OnManagerPropertiesChanged(sd_bus_message* message);
  // Mutter's monitors asleep.
  void RefreshPower();
  int OnDisplayConfigOwner(sd_bus_message* message);
  int OnDisplayConfigProperties(sd_bus_message* message);
  // logind's session.
  bool FindSession();
  int OnLock(sd_bus_message* message);
  int OnUnlock(sd_bus_message* message);
  int OnSessionProperties(sd_bus_message* message);

  Bus* session_;
  Bus* system_;
  SessionEvents& events_;
  std::array<bool, kSources> held_{};
  std::string manager_;                       // its unique name; empty: not on the bus
  std::array<std::string, kShields.size()> shield_owners_;
  std::string agent_;                         // KDE's power manager's unique name
  std::string display_config_;                // Mutter's DisplayConfig's
  bool powered_ = true;                       // as told by Mutter
  std::unique_ptr<ScreenSaverService> service_;
  std::string login_;                         // logind's unique name
  std::string session_path_;                  // our session's object
};

Hold Holds::HoldOf(Source source) {
  switch (source) {
    case kSessionManager:
    case kPolicyAgent:
    case kOwnService:
    case kLogindBlock: return Hold::kInhibited;
    case kGnomeShield:
    case kFreedesktopShield: return Hold::kShield;
    case kLogind:
    case kSources: break;
  }
  return Hold::kLocked;
}

void Holds::Set(Source source, bool held) {
  if (held_[source] == held) return;
  const Hold hold = HoldOf(source);
  auto any = [&] {
    for (int s = 0; s < kSources; ++s) {
      if (held_[s] && HoldOf(static_cast<Source>(s)) == hold) return true;
    }
    return false;
  };
  const bool before = any();
  held_[source] = held;
  if (any() != before) events_.Held(hold, !before);
}

void Holds::Start() {
  std::string ignored;
  if (session_ != nullptr) {
    // Watched before the owners are asked, so that no change falls between.
    session_->Match(Bus::OwnerChangedRule(kManager), &Handle<&Holds::OnManagerOwner>, this, ignored);
    session_->Match(Bus::PropertiesChangedRule(kManagerPath, kManager), &Handle<&Holds::OnManagerProperties>, this,
                    ignored);
    for (const Shield& shield : kShields) {
      session_->Match(Bus::OwnerChangedRule(shield.name), &Handle<&Holds::OnShieldOwner>, this, ignored);
      // Any path: KDE's lock screen says it on /ScreenSaver and /org/freedesktop/ScreenSaver.
      session_->Match(std::string("type='signal',interface='") + shield.interface + "',member='ActiveChanged'",
                      &Handle<&Holds::OnActiveChanged>, this, ignored);
    }
    session_->Match(Bus::OwnerChangedRule(kAgent), &Handle<&Holds::OnAgentOwner>, this, ignored);
    session_->Match(std::string("type='signal',path='") + kAgentPath + "',interface='" + kAgent +
                        "',member='InhibitionsChanged'",
                    &Handle<&Holds::OnInhibitionsChanged>, this, ignored);
    session_->Match(Bus::OwnerChangedRule(kDisplayConfig), &Handle<&Holds::OnDisplayConfigOwner>, this, ignored);
    session_->Match(Bus::PropertiesChangedRule(kDisplayConfigPath, kDisplayConfig),
                    &Handle<&Holds::OnDisplayConfigProperties>, this, ignored);
    manager_ = session_->OwnerOf(kManager, kCallTimeoutUs, ignored).value_or("");
    RefreshInhibited();
    agent_ = session_->OwnerOf(kAgent, kCallTimeoutUs, ignored).value_or("");
    RefreshAgent();
    display_config_ = session_->OwnerOf(kDisplayConfig, kCallTimeoutUs, ignored).value_or("");
    RefreshPower();
    for (std::size_t i = 0; i < kShields.size(); ++i) {
      shield_owners_[i] = session_->OwnerOf(kShields[i].name, kCallTimeoutUs, ignored).value_or("");
      RefreshShield(i);
    }
  }
  if (system_ != nullptr) {
    system_->Match(Bus::PropertiesChangedRule(kLoginPath, kLoginManager), &Handle<&Holds::OnManagerPropertiesChanged>,
                   this, ignored);
    RefreshBlock();
  }
  if (system_ != nullptr && FindSession()) {
    const std::string on_session = std::string("type='signal',sender='") + kLogin + "',path='" + session_path_ +
                                   "',interface='" + kLoginSession + "',member=";
    system_->Match(on_session + "'Lock'", &Handle<&Holds::OnLock>, this, ignored);
    system_->Match(on_session + "'Unlock'", &Handle<&Holds::OnUnlock>, this, ignored);
    system_->Match(Bus::PropertiesChangedRule(session_path_.c_str(), kLoginSession),
                   &Handle<&Holds::OnSessionProperties>, this, ignored);
    int locked = 0;
    Reply reply;
    if (system_->GetProperty(reply, kLogin, session_path_.c_str(), kLoginSession, "LockedHint", kCallTimeoutUs, "b",
                             &locked)) {
      Set(kLogind, locked != 0);
    }
  }
}

void Holds::ServeScreenSaver(std::string& notice) {
  std::string why;
  service_ = ScreenSaverService::Serve(*session_, [this](bool inhibited) { Set(kOwnService, inhibited); }, why);
  if (!service_) {
    notice = "zibel-idle: cannot serve org.freedesktop.ScreenSaver: " + why + "\n";
  } else if (!service_->Owned()) {
    notice = "zibel-idle: another program serves org.freedesktop.ScreenSaver on the session bus: the inhibitions "
             "made there reach zibel-idle only once it leaves the name to zibel-idle\n";
  }
}

// --- The session manager's inhibitors ----------------------------------------------------------

void Holds::RefreshInhibited() {
  // No session manager, or one that does not say: nothing is inhibited.
  bool inhibited = false;
  if (!manager_.empty()) {
    std::uint32_t actions = 0;
    int asked = 0;
    if (Reply property; session_->GetProperty(property, manager_, kManagerPath, kManager, "InhibitedActions",
                                              kCallTimeoutUs, "u", &actions)) {
      inhibited = (actions & kInhibitIdle) != 0;
    } else if (Reply reply; session_->Call(reply, manager_, kManagerPath, kManager, "IsInhibited", kCallTimeoutUs, "u",
                                           kInhibitIdle) &&
                            sd_bus_message_read(reply.message, "b", &asked) >= 0) {
      inhibited = asked != 0;
    }
  }
  Set(kSessionManager, inhibited);
}

int Holds::OnManagerOwner(sd_bus_message* message) {
  if (const std::optional<Bus::OwnerChange> change = Bus::ReadOwnerChanged(message)) {
    manager_ = change->new_owner;
    RefreshInhibited();
  }
  return 0;
}

int Holds::OnManagerProperties(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  if (sender == nullptr || manager_.empty() || manager_ != sender) return 0;
  std::uint32_t actions = 0;
  switch (Bus::ReadPropertiesChanged(message, kManager, "InhibitedActions", "u", &actions)) {
    case Bus::Change::kValue: Set(kSessionManager, (actions & kInhibitIdle) != 0); break;
    case Bus::Change::kInvalidated: RefreshInhibited(); break;
    case Bus::Change::kNone: break;
  }
  return 0;
}

// --- KDE's power manager ----------------------------------------------------------------------

void Holds::RefreshAgent() {
  int held = 0;
  Reply reply;
  const bool asked = !agent_.empty() &&
                     session_->Call(reply, agent_, kAgentPath, kAgent, "HasInhibition", kCallTimeoutUs, "u",
                                    kChangeScreenSettings) &&
                     sd_bus_message_read(reply.message, "b", &held) >= 0;
  Set(kPolicyAgent, asked && held != 0);
}

int Holds::OnAgentOwner(sd_bus_message* message) {
  if (const std::optional<Bus::OwnerChange> change = Bus::ReadOwnerChanged(message)) {
    agent_ = change->new_owner;
    RefreshAgent();
  }
  return 0;
}

int Holds::OnInhibitionsChanged(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  // It says which were added and removed; which hold the screen is asked.
  if (sender != nullptr && agent_ == sender) RefreshAgent();
  return 0;
}

// --- logind's block inhibitors -----------------------------------------------------------------

void Holds::RefreshBlock() {
  const char* blocked = nullptr;
  Reply reply;
  bool idle = false;
  if (system_->GetProperty(reply, kLogin, kLoginPath, kLoginManager, "BlockInhibited", kCallTimeoutUs, "s", &blocked)) {
    idle = BlocksIdle(blocked);
  }
  Set(kLogindBlock, idle);
}

int Holds::OnManagerPropertiesChanged(sd_bus_message* message) {
  const char* blocked = nullptr;
  switch (Bus::ReadPropertiesChanged(message, kLoginManager, "BlockInhibited", "s", &blocked)) {
    case Bus::Change::kValue:
      Set(kLogindBlock, BlocksIdle(blocked));
      break;
    case Bus::Change::kInvalidated: RefreshBlock(); break;
    case Bus::Change::kNone: break;
  }
  return 0;
}

// --- Mutter's monitors asleep ------------------------------------------------------------------

// PowerSaveMode: 0 on, 1 standby, 2 suspend, 3 off, -1 unknown (taken as on).
void Holds::RefreshPower() {
  int mode = 0;
  Reply reply;
  if (!display_config_.empty()) {
    session_->GetProperty(reply, display_config_, kDisplayConfigPath, kDisplayConfig, "PowerSaveMode", kCallTimeoutUs,
                          "i", &mode);
  }
  const bool on = mode <= 0;
  if (on == powered_) return;
  powered_ = on;
  events_.AllOutputsPowered(on);
}

int Holds::OnDisplayConfigOwner(sd_bus_message* message) {
  if (const std::optional<Bus::OwnerChange> change = Bus::ReadOwnerChanged(message)) {
    display_config_ = change->new_owner;
    RefreshPower();
  }
  return 0;
}

int Holds::OnDisplayConfigProperties(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  if (sender == nullptr || display_config_ != sender) return 0;
  int mode = 0;
  if (Bus::ReadPropertiesChanged(message, kDisplayConfig, "PowerSaveMode", "i", &mode) != Bus::Change::kNone) {
    RefreshPower();
  }
  return 0;
}

// --- The shields -------------------------------------------------------------------------------

void Holds::RefreshShield(std::size_t index) {
  const Source source = ShieldSource(index);
  const std::string& owner = shield_owners_[index];
  int active = 0;
  Reply reply;
  // Not on the bus, or our own name (zibel-idle may serve inhibitions there): no shield.
  const bool asked = !owner.empty() && owner != session_->UniqueName() &&
                     session_->Call(reply, owner, kShields[index].path, kShields[index].interface, "GetActive",
                                    kCallTimeoutUs, "") &&
                     sd_bus_message_read(reply.message, "b", &active) >= 0;
  Set(source, asked && active != 0);
}

int Holds::OnShieldOwner(sd_bus_message* message) {
  const std::optional<Bus::OwnerChange> change = Bus::ReadOwnerChanged(message);
  if (!change) return 0;
  for (std::size_t i = 0; i < kShields.size(); ++i) {
    if (std::strcmp(change->name, kShields[i].name) != 0) continue;
    shield_owners_[i] = change->new_owner;
    RefreshShield(i);
  }
  return 0;
}

int Holds::OnActiveChanged(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  const char* interface = sd_bus_message_get_interface(message);
  int active = 0;
  if (sender == nullptr || interface == nullptr || sd_bus_message_read(message, "b", &active) < 0) return 0;
  for (std::size_t i = 0; i < kShields.size(); ++i) {
    if (std::strcmp(interface, kShields[i].interface) == 0 && shield_owners_[i] == sender) {
      Set(ShieldSource(i), active != 0);
    }
  }
  return 0;
}

// --- logind's session --------------------------------------------------------------------------

bool Holds::FindSession() {
  Reply reply;
  const char* path = nullptr;
  const char* id = std::getenv("XDG_SESSION_ID");
  const bool found =
      (id != nullptr && *id != '\0')
          ? system_->Call(reply, kLogin, kLoginPath, kLoginManager, "GetSession",
                          kCallTimeoutUs, "s", id)
          : system_->Call(reply, kLogin, kLoginPath, kLoginManager, "GetSessionByPID",
                          kCallTimeoutUs, "u", static_cast<std::uint32_t>(getpid()));
  if (found && sd_bus_message_read(reply.message, "o", &path) >= 0) {
    session_path_ = path;
    return true;
  }
  // A user service runs outside the session: the user's graphical session then.
  Reply user;
  const char* user_path = nullptr;
  if (!system_->Call(user, kLogin, kLoginPath, kLoginManager, "GetUser",
                     kCallTimeoutUs, "u", static_cast<std::uint32_t>(getuid())) ||
      sd_bus_message_read(user.message, "o", &user_path) < 0) {
    return false;
  }
  Reply display;
  const char* display_id = nullptr;
  if (!system_->Call(display, kLogin, user_path, "org.freedesktop.DBus.Properties", "Get", kCallTimeoutUs, "ss",
                     "org.freedesktop.login1.User", "Display") ||
      sd_bus_message_enter_container(display.message, 'v', "(so)") < 0 ||
      sd_bus_message_read(display.message, "(so)", &display_id, &path) < 0 || path == nullptr ||
      std::strcmp(path, "/") == 0) {
    return false;
  }
  session_path_ = path;
  return true;
}

int Holds::OnLock(sd_bus_message*) {
  Set(kLogind, true);
  return 0;
}

int Holds::OnUnlock(sd_bus_message*) {
  Set(kLogind, false);
  return 0;
}

int Holds::OnSessionProperties(sd_bus_message* message) {
  int locked = 0;
  if (Bus::ReadPropertiesChanged(message, kLoginSession, "LockedHint", "b", &locked) == Bus::Change::kValue) {
    Set(kLogind, locked != 0);
  }
  return 0;
}

}  // namespace

std::unique_ptr<DesktopServices> DesktopServices::Watch(Bus* session, Bus* system, SessionEvents& events,
                                                        std::string& notice) {
  auto holds = std::make_unique<Holds>(session, system, events);
  holds->Start();
  // GNOME and KDE Plasma serve org.freedesktop.ScreenSaver themselves, and their inhibitions
  // reach zibel-idle their own way: it is theirs.
  if (session != nullptr && !CurrentDesktopIs("GNOME") && !CurrentDesktopIs("KDE")) holds->ServeScreenSaver(notice);
  return holds;
}

}  // namespace zibel::idle
