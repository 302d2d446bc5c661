// zibel-fake-services: stand-ins for the desktop's services that tell zibel-idle to hold its
// savers back, and for an application that asks them to, on the tests' private buses, where no
// such service runs. It serves the roles named as its arguments:
//   gnome-shield   owns org.gnome.ScreenSaver on the session bus: /org/gnome/ScreenSaver's
//                  org.gnome.ScreenSaver, GetActive() -> b and the signal ActiveChanged(b)
//   powerdevil     KDE's power manager as far as inhibitions go: owns
//                  org.kde.Solid.PowerManagement.PolicyAgent on the session bus, whose object
//                  /org/kde/Solid/PowerManagement/PolicyAgent serves AddInhibition(u types, s app,
//                  s reason) -> u, ReleaseInhibition(u), HasInhibition(u types) -> b (any of those
//                  types held) and the signal InhibitionsChanged(a(ss) added, as removed); KDE's
//                  screen locker (in KWin) hands it each org.freedesktop.ScreenSaver Inhibit as
//                  an inhibition of type 4 (ChangeScreenSettings)
//   logind         owns org.freedesktop.login1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS):
//                  the Manager (/org/freedesktop/login1: GetSession(s) -> o and GetSessionByPID(u)
//                  -> o, both answering the one session /org/freedesktop/login1/session/fake, and
//                  the property BlockInhibited (s)), and that session's
//                  org.freedesktop.login1.Session: the property LockedHint (b) and the signals
//                  Lock and Unlock
//   player[:PATH]  a video player on the session bus: org.freedesktop.ScreenSaver's Inhibit and
//                  UnInhibit, called at PATH (default /org/freedesktop/ScreenSaver)
// It writes "ready" once it owns every name, and plays the commands it reads on standard input,
// one a line, answering "ok" once what they change is sent (for inhibit: "cookie N"):
//   active 1|0     gnome-shield: ActiveChanged with that value (GetActive answers it from then on)
//   lock, unlock   logind: the session's Lock or Unlock signal
//   locked 1|0     logind: LockedHint becomes that (PropertiesChanged)
//   block WHAT     logind: BlockInhibited becomes WHAT ("idle", "sleep:idle", "-" for none)
//   inhibit        player: Inhibit("zibel-fake-player", "playing a video") (answers "cookie N")
//   uninhibit N    player: UnInhibit(N)
// At the end of its input it leaves the buses, the names with them. Exit status 0 then, 1 when
// a bus fails, 2 on a bad command or argument.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kShieldPath = "/org/gnome/ScreenSaver";
constexpr const char* kShield = "org.gnome.ScreenSaver";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/fake";
constexpr const char* kSession = "org.freedesktop.login1.Session";

constexpr const char* kAgentPath = "/org/kde/Solid/PowerManagement/PolicyAgent";
constexpr const char* kAgent = "org.kde.Solid.PowerManagement.PolicyAgent";

sd_bus* g_session_bus = nullptr;
sd_bus* g_system_bus = nullptr;
int g_active = 0;
std::map<std::uint32_t, std::uint32_t> g_inhibitions;  // cookie -> types
std::uint32_t g_next_cookie = 1;
int g_locked = 0;
std::string g_blocked;
std::string g_player_path;  // empty: no player
bool g_agent = false;

[[noreturn]] void Fail(const char* what, int status) {
  std::fprintf(stderr, "zibel-fake-services: %s: %s\n", what, std::strerror(-status));
  std::exit(1);
}

[[noreturn]] void Bad(const std::string& what) {
  std::fprintf(stderr, "zibel-fake-services: %s\n", what.c_str());
  std::exit(2);
}

void Check(int status, const char* what) {
  if (status < 0) Fail(what, status);
}

int GetActive(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "b", g_active); }

void InhibitionsChanged(const char* added_app, std::uint32_t removed) {
  sd_bus_message* signal = nullptr;
  Check(sd_bus_message_new_signal(g_session_bus, &signal, kAgentPath, kAgent, "InhibitionsChanged"), "a signal");
  Check(added_app != nullptr ? sd_bus_message_append(signal, "a(ss)", 1, added_app, "a reason")
                             : sd_bus_message_append(signal, "a(ss)", 0),
        "a signal");
  const std::string gone = std::to_string(removed);
  Check(added_app == nullptr ? sd_bus_message_append(signal, "as", 1, gone.c_str()) : sd_bus_message_append(signal, "as", 0),
        "a signal");
  Check(sd_bus_send(g_session_bus, signal, nullptr), "InhibitionsChanged");
  sd_bus_message_unref(signal);
}

std::uint32_t AddInhibition(std::uint32_t types, const char* app) {
  const std::uint32_t cookie = g_next_cookie++;
  g_inhibitions[cookie] = types;
  InhibitionsChanged(app, 0);
  return cookie;
}

void ReleaseInhibition(std::uint32_t cookie) {
  if (g_inhibitions.erase(cookie) > 0) InhibitionsChanged(nullptr, cookie);
}

int OnAddInhibition(sd_bus_message* call, void*, sd_bus_error*) {
  std::uint32_t types = 0;
  const char *app = nullptr, *reason = nullptr;
  const int status = sd_bus_message_read(call, "uss", &types, &app, &reason);
  if (status < 0) return status;
  return sd_bus_reply_method_return(call, "u", AddInhibition(types, app));
}

int OnReleaseInhibition(sd_bus_message* call, void*, sd_bus_error*) {
  std::uint32_t cookie = 0;
  const int status = sd_bus_message_read(call, "u", &cookie);
  if (status < 0) return status;
  ReleaseInhibition(cookie);
  return sd_bus_reply_method_return(call, "");
}

int OnHasInhibition(sd_bus_message* call, void*, sd_bus_error*) {
  std::uint32_t types = 0;
  const int status = sd_bus_message_read(call, "u", &types);
  if (status < 0) return status;
  bool held = false;
  for (const auto& [cookie, held_types] : g_inhibitions) held = held || (held_types & types) != 0;
  return sd_bus_reply_method_return(call, "b", held);
}

int GetBlocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", g_blocked.c_str());
}

int AnswerSession(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "o", kSessionPath); }

int GetLocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", g_locked);
}

const sd_bus_vtable kShieldTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetActive", "", "b", GetActive, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActiveChanged", "b", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kAgentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("AddInhibition", "uss", "u", OnAddInhibition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReleaseInhibition", "u", "", OnReleaseInhibition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("HasInhibition", "u", "b", OnHasInhibition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("InhibitionsChanged", "a(ss)as", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kManagerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSession", "s", "o", AnswerSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", AnswerSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("BlockInhibited", "s", GetBlocked, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kSessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", GetLocked, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL("Lock", "", 0),
    SD_BUS_SIGNAL("Unlock", "", 0),
    SD_BUS_VTABLE_END,
};

bool Flag(std::istringstream& words, int& value) {
  std::string text;
  if (!(words >> text) || (text != "0" && text != "1")) return false;
  value = text == "1";
  return true;
}

void Run(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  if (!(words >> command)) return;
  std::string answer = "ok";
  if (command == "active" && g_session_bus != nullptr) {
    if (!Flag(words, g_active)) Bad("bad command: " + line);
    Check(sd_bus_emit_signal(g_session_bus, kShieldPath, kShield, "ActiveChanged", "b", g_active), "ActiveChanged");
  } else if ((command == "lock" || command == "unlock") && g_system_bus != nullptr) {
    Check(sd_bus_emit_signal(g_system_bus, kSessionPath, kSession, command == "lock" ? "Lock" : "Unlock", ""),
          command.c_str());
  } else if (command == "locked" && g_system_bus != nullptr) {
    if (!Flag(words, g_locked)) Bad("bad command: " + line);
    Check(sd_bus_emit_properties_changed(g_system_bus, kSessionPath, kSession, "LockedHint", nullptr), "LockedHint");
  } else if (command == "block" && g_system_bus != nullptr) {
    if (!(words >> g_blocked)) Bad("bad command: " + line);
    if (g_blocked == "-") g_blocked.clear();
    Check(sd_bus_emit_properties_changed(g_system_bus, kLoginPath, "org.freedesktop.login1.Manager", "BlockInhibited",
                                         nullptr),
          "BlockInhibited");
  } else if (command == "inhibit" && !g_player_path.empty()) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t cookie = 0;
    const int status = sd_bus_call_method(g_session_bus, "org.freedesktop.ScreenSaver", g_player_path.c_str(),
                                          "org.freedesktop.ScreenSaver", "Inhibit", &error, &reply, "ss",
                                          "zibel-fake-player", "playing a video");
    if (status < 0) {
      std::fprintf(stderr, "zibel-fake-services: Inhibit: %s\n", error.message != nullptr ? error.message : "failed");
      std::exit(1);
    }
    Check(sd_bus_message_read(reply, "u", &cookie), "Inhibit's cookie");
    sd_bus_message_unref(reply);
    answer = "cookie " + std::to_string(cookie);
  } else if (command == "uninhibit" && !g_player_path.empty()) {
    std::uint32_t cookie = 0;
    if (!(words >> cookie)) Bad("bad command: " + line);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    Check(sd_bus_call_method(g_session_bus, "org.freedesktop.ScreenSaver", g_player_path.c_str(),
                             "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u", cookie),
          "UnInhibit");
  } else {
    Bad("bad command, or one of a role not served: " + line);
  }
  for (sd_bus* bus : {g_session_bus, g_system_bus}) {
    if (bus != nullptr) Check(sd_bus_flush(bus), "sending");
  }
  std::cout << answer << std::endl;
}

// Serves the buses until standard input has a line, or ends.
bool Serve(std::string& line) {
  for (;;) {
    for (sd_bus* bus : {g_session_bus, g_system_bus}) {
      if (bus == nullptr) continue;
      int status;
      while ((status = sd_bus_process(bus, nullptr)) > 0) {
      }
      Check(status, "serving");
    }
    std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
    for (sd_bus* bus : {g_session_bus, g_system_bus}) {
      if (bus != nullptr) fds.push_back({sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) Fail("waiting", -errno);
    if (fds[0].revents != 0) return static_cast<bool>(std::getline(std::cin, line));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Bad("usage: zibel-fake-services gnome-shield|powerdevil|logind|player[:PATH]...");
  for (int i = 1; i < argc; ++i) {
    const std::string role = argv[i];
    if (role == "gnome-shield") {
      if (g_session_bus == nullptr) Check(sd_bus_open_user(&g_session_bus), "the session bus");
      Check(sd_bus_add_object_vtable(g_session_bus, nullptr, kShieldPath, kShield, kShieldTable, nullptr), "serving");
      Check(sd_bus_request_name(g_session_bus, kShield, 0), "owning org.gnome.ScreenSaver");
    } else if (role == "powerdevil") {
      if (g_session_bus == nullptr) Check(sd_bus_open_user(&g_session_bus), "the session bus");
      Check(sd_bus_add_object_vtable(g_session_bus, nullptr, kAgentPath, kAgent, kAgentTable, nullptr), "serving");
      Check(sd_bus_request_name(g_session_bus, kAgent, 0), "owning org.kde.Solid.PowerManagement.PolicyAgent");
      g_agent = true;
    } else if (role.rfind("player", 0) == 0) {
      if (g_session_bus == nullptr) Check(sd_bus_open_user(&g_session_bus), "the session bus");
      g_player_path = role.size() > 7 && role[6] == ':' ? role.substr(7) : "/org/freedesktop/ScreenSaver";
    } else if (role == "logind") {
      Check(sd_bus_open_system(&g_system_bus), "the system bus");
      Check(sd_bus_add_object_vtable(g_system_bus, nullptr, kLoginPath, "org.freedesktop.login1.Manager", kManagerTable,
                                     nullptr),
            "serving");
      Check(sd_bus_add_object_vtable(g_system_bus, nullptr, kSessionPath, kSession, kSessionTable, nullptr), "serving");
      Check(sd_bus_request_name(g_system_bus, "org.freedesktop.login1", 0), "owning org.freedesktop.login1");
    } else {
      Bad("no such role: " + role);
    }
  }
  std::cout << "ready" << std::endl;
  for (std::string line; Serve(line);) Run(line);
  for (sd_bus* bus : {g_session_bus, g_system_bus}) {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }
  return 0;
}
