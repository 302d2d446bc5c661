// zibel-fake-session-manager: GNOME's session manager as far as idle inhibitors go, for the tests'
// private session bus, where no gnome-session runs. It owns org.gnome.SessionManager and serves
// /org/gnome/SessionManager's org.gnome.SessionManager interface: the property InhibitedActions
// (u; changes sent with PropertiesChanged) and the method IsInhibited(u flags) -> b. It starts
// with the actions given as its argument (8: idle inhibited), writes "ready" once it owns the
// name, and plays the commands it reads on standard input, one a line:
//   inhibit N   InhibitedActions becomes N
// answering "ok" once the change is sent. At the end of its input it leaves the bus, the name
// with it. Exit status 0 then, 1 when the bus fails, 2 on a bad command or argument.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kInterface = "org.gnome.SessionManager";

std::uint32_t g_actions = 0;

[[noreturn]] void Fail(const char* what, int status) {
  std::fprintf(stderr, "zibel-fake-session-manager: %s: %s\n", what, std::strerror(-status));
  std::exit(1);
}

bool ParseActions(const std::string& text, std::uint32_t& actions) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || value > UINT32_MAX) return false;
  actions = static_cast<std::uint32_t>(value);
  return true;
}

int IsInhibited(sd_bus_message* call, void*, sd_bus_error*) {
  std::uint32_t flags = 0;
  const int status = sd_bus_message_read(call, "u", &flags);
  if (status < 0) return status;
  return sd_bus_reply_method_return(call, "b", (g_actions & flags) != 0);
}

constexpr sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("InhibitedActions", "u", nullptr, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("IsInhibited", "u", "b", IsInhibited, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !ParseActions(argv[1], g_actions)) {
    std::fputs("usage: zibel-fake-session-manager INHIBITED_ACTIONS\n", stderr);
    return 2;
  }
  sd_bus* bus = nullptr;
  int status = sd_bus_open_user(&bus);
  if (status < 0) Fail("no session bus", status);
  // The property's value is read from g_actions itself (the vtable's offset from a null base).
  status = sd_bus_add_object_vtable(bus, nullptr, kPath, kInterface, kVtable, &g_actions);
  if (status < 0) Fail("serving the object", status);
  status = sd_bus_request_name(bus, kInterface, 0);
  if (status < 0) Fail("taking the name", status);
  std::cout << "ready" << std::endl;

  std::string pending;
  for (;;) {
    while ((status = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (status < 0) Fail("serving", status);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) Fail("waiting", -errno);
    if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::istringstream words(pending.substr(0, end));
      std::string command, value, extra;
      if (!(words >> command >> value) || words >> extra || command != "inhibit" || !ParseActions(value, g_actions)) {
        std::fprintf(stderr, "zibel-fake-session-manager: bad command: %s\n", pending.substr(0, end).c_str());
        return 2;
      }
      status = sd_bus_emit_properties_changed(bus, kPath, kInterface, "InhibitedActions", nullptr);
      if (status >= 0) status = sd_bus_flush(bus);
      if (status < 0) Fail("sending the change", status);
      std::cout << "ok" << std::endl;
    }
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
