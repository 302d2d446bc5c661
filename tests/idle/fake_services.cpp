// zibel-fake-services: stand-ins for the desktop's services that tell zibel-idle to hold its
// savers back, on the tests' private buses, where no such service runs. It serves the roles
// named as its arguments:
//   gnome-shield   owns org.gnome.ScreenSaver on the session bus: /org/gnome/ScreenSaver's
//                  org.gnome.ScreenSaver, GetActive() -> b and the signal ActiveChanged(b)
//   logind         owns org.freedesktop.login1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS):
//                  the Manager (/org/freedesktop/login1: GetSession(s) -> o and GetSessionByPID(u)
//                  -> o, both answering the one session /org/freedesktop/login1/session/fake),
//                  and that session's org.freedesktop.login1.Session: the property LockedHint (b)
//                  and the signals Lock and Unlock
// It writes "ready" once it owns every name, and plays the commands it reads on standard input,
// one a line, answering "ok" once what they change is sent:
//   active 1|0     gnome-shield: ActiveChanged with that value (GetActive answers it from then on)
//   lock, unlock   logind: the session's Lock or Unlock signal
//   locked 1|0     logind: LockedHint becomes that (PropertiesChanged)
// At the end of its input it leaves the buses, the names with them. Exit status 0 then, 1 when
// a bus fails, 2 on a bad command or argument.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kShieldPath = "/org/gnome/ScreenSaver";
constexpr const char* kShield = "org.gnome.ScreenSaver";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/fake";
constexpr const char* kSession = "org.freedesktop.login1.Session";

sd_bus* g_session_bus = nullptr;
sd_bus* g_system_bus = nullptr;
int g_active = 0;
int g_locked = 0;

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

const sd_bus_vtable kManagerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSession", "s", "o", AnswerSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", AnswerSession, SD_BUS_VTABLE_UNPRIVILEGED),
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
  if (command == "active" && g_session_bus != nullptr) {
    if (!Flag(words, g_active)) Bad("bad command: " + line);
    Check(sd_bus_emit_signal(g_session_bus, kShieldPath, kShield, "ActiveChanged", "b", g_active), "ActiveChanged");
  } else if ((command == "lock" || command == "unlock") && g_system_bus != nullptr) {
    Check(sd_bus_emit_signal(g_system_bus, kSessionPath, kSession, command == "lock" ? "Lock" : "Unlock", ""),
          command.c_str());
  } else if (command == "locked" && g_system_bus != nullptr) {
    if (!Flag(words, g_locked)) Bad("bad command: " + line);
    Check(sd_bus_emit_properties_changed(g_system_bus, kSessionPath, kSession, "LockedHint", nullptr), "LockedHint");
  } else {
    Bad("bad command, or one of a role not served: " + line);
  }
  for (sd_bus* bus : {g_session_bus, g_system_bus}) {
    if (bus != nullptr) Check(sd_bus_flush(bus), "sending");
  }
  std::cout << "ok" << std::endl;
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
  if (argc < 2) Bad("usage: zibel-fake-services gnome-shield|logind...");
  for (int i = 1; i < argc; ++i) {
    const std::string role = argv[i];
    if (role == "gnome-shield") {
      Check(sd_bus_open_user(&g_session_bus), "the session bus");
      Check(sd_bus_add_object_vtable(g_session_bus, nullptr, kShieldPath, kShield, kShieldTable, nullptr), "serving");
      Check(sd_bus_request_name(g_session_bus, kShield, 0), "owning org.gnome.ScreenSaver");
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
