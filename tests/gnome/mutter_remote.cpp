// zibel-mutter-remote: a mouse, a keyboard and a screen grabber for a headless Mutter, whose seat
// has no devices and which has no screenshot protocol. It talks to Mutter's remote-desktop and
// screen-cast services on the session bus (sd-bus): a remote-desktop session plugs virtual
// devices into the seat, and a screen cast sends a monitor's frames to PipeWire. It plays the
// commands it reads on standard input, one a line:
//   move DX DY      move the pointer by DX, DY logical pixels
//   click [B]       press and release button B: left (the default), middle or right
//   wheel           one step of the wheel down and one up
//   key KEYSYM      press and release the key of that X keysym (0x61 is a, 0xff1b Escape)
//   wait MS         let MS milliseconds pass
//   cast CONNECTOR  cast that monitor (Meta-0 for the first virtual one), without the cursor
//   plug            a monitor more: a screen cast of a virtual monitor (RecordVirtual),
//                   which Mutter adds for the life of the stream
//   unplug          stops the last of those casts still running: its monitor goes
// It writes "ready" once the remote-desktop session runs, and for each command, once Mutter has
// answered its every call, "ok" (for cast and plug: "node N", the PipeWire node the frames go
// to), so a
// script driving it (a coprocess) knows the input is in. Mutter closes both sessions when the
// connection that made them goes: the helper keeps it open until its input ends.
// Exit status 0 at the end of the input, 1 when Mutter refuses a call or the bus goes, 2 on a bad
// command.
#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr std::uint64_t kCastTimeoutUs = 30'000'000;

sd_bus* g_bus = nullptr;
std::string g_session;  // the remote-desktop session's object path

[[noreturn]] void Fail(const char* what, const sd_bus_error* error, int status) {
  std::fprintf(stderr, "zibel-mutter-remote: %s: %s\n", what,
               error != nullptr && error->message != nullptr ? error->message : std::strerror(-status));
  std::exit(1);
}

[[noreturn]] void BadCommand(const std::string& line) {
  std::fprintf(stderr, "zibel-mutter-remote: bad command: %s\n", line.c_str());
  std::exit(2);
}

// Calls METHOD of INTERFACE on SERVICE's object PATH with the arguments of TYPES, waiting for the
// answer; returns the object path it answers with when it answers with one.
template <typename... Args>
std::string Call(const char* service, const std::string& path, const char* interface, const char* method,
                 const char* types, Args... args) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int status = sd_bus_call_method(g_bus, service, path.c_str(), interface, method, &error, &reply, types, args...);
  if (status < 0) Fail(method, &error, status);
  std::string answer;
  const char* object = nullptr;
  if (std::strcmp(sd_bus_message_get_signature(reply, 1), "o") == 0) {
    status = sd_bus_message_read(reply, "o", &object);
    if (status < 0) Fail(method, nullptr, status);
    answer = object;
  }
  sd_bus_message_unref(reply);
  return answer;
}

template <typename... Args>
void CallSession(const char* method, const char* types, Args... args) {
  Call(kRemoteDesktop, g_session, "org.gnome.Mutter.RemoteDesktop.Session", method, types, args...);
}

void Button(std::int32_t button) {
  CallSession("NotifyPointerButton", "ib", button, 1);
  CallSession("NotifyPointerButton", "ib", button, 0);
}

void Sleep(long ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1'000'000};
  while (nanosleep(&pause, nullptr) != 0 && errno == EINTR) {
  }
}

std::uint32_t g_node = 0;
bool g_node_added = false;

int OnStreamAdded(sd_bus_message* message, void*, sd_bus_error*) {
  if (sd_bus_message_read(message, "u", &g_node) >= 0) g_node_added = true;
  return 0;
}

std::vector<std::string> g_virtual;  // the sessions of the virtual monitors plugged in, in order

// Starts the screen cast session SESSION, whose stream is STREAM; returns the PipeWire node its
// frames go to.
std::uint32_t StartCast(const std::string& session, const std::string& stream) {
  g_node_added = false;
  sd_bus_slot* slot = nullptr;
  int status = sd_bus_match_signal(g_bus, &slot, kScreenCast, stream.c_str(), "org.gnome.Mutter.ScreenCast.Stream",
                                   "PipeWireStreamAdded", OnStreamAdded, nullptr);
  if (status < 0) Fail("watching the stream", nullptr, status);
  Call(kScreenCast, session, "org.gnome.Mutter.ScreenCast.Session", "Start", "");
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t deadline = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000 + kCastTimeoutUs;
  while (!g_node_added) {
    status = sd_bus_process(g_bus, nullptr);
    if (status < 0) Fail("waiting for the stream", nullptr, status);
    if (status > 0) continue;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t at = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    if (at >= deadline) Fail("waiting for the stream", nullptr, -ETIMEDOUT);
    status = sd_bus_wait(g_bus, deadline - at);
    if (status < 0) Fail("waiting for the stream", nullptr, status);
  }
  sd_bus_slot_unref(slot);
  return g_node;
}

std::string NewCastSession() {
  return Call(kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession", "a{sv}", 0);
}

// Casts the monitor CONNECTOR; returns the PipeWire node its frames go to.
std::uint32_t Cast(const std::string& connector) {
  const std::string session = NewCastSession();
  // cursor-mode 0: the cursor is not drawn into the frames.
  const std::string stream = Call(kScreenCast, session, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                                  "sa{sv}", connector.c_str(), 1, "cursor-mode", "u", 0u);
  return StartCast(session, stream);
}

// A virtual monitor more, for the life of its screen cast; returns the PipeWire node.
std::uint32_t Plug() {
  const std::string session = NewCastSession();
  const std::string stream =
      Call(kScreenCast, session, "org.gnome.Mutter.ScreenCast.Session", "RecordVirtual", "a{sv}", 1, "cursor-mode", "u", 0u);
  g_virtual.push_back(session);
  return StartCast(session, stream);
}

void Run(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  if (!(words >> command)) return;  // an empty line
  std::string answer = "ok";
  if (command == "move") {
    double dx = 0, dy = 0;
    if (!(words >> dx >> dy)) BadCommand(line);
    CallSession("NotifyPointerMotionRelative", "dd", dx, dy);
  } else if (command == "click") {
    std::string name = "left";
    words >> name;
    if (name == "left") {
      Button(BTN_LEFT);
    } else if (name == "middle") {
      Button(BTN_MIDDLE);
    } else if (name == "right") {
      Button(BTN_RIGHT);
    } else {
      BadCommand(line);
    }
  } else if (command == "wheel") {
    CallSession("NotifyPointerAxisDiscrete", "ui", 0u, 1);  // axis 0: vertical
    CallSession("NotifyPointerAxisDiscrete", "ui", 0u, -1);
  } else if (command == "key") {
    std::string text;
    if (!(words >> text)) BadCommand(line);
    char* end = nullptr;
    const unsigned long keysym = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || keysym == 0 || keysym > 0x1fffffff) BadCommand(line);
    CallSession("NotifyKeyboardKeysym", "ub", static_cast<std::uint32_t>(keysym), 1);
    CallSession("NotifyKeyboardKeysym", "ub", static_cast<std::uint32_t>(keysym), 0);
  } else if (command == "wait") {
    long ms = -1;
    if (!(words >> ms) || ms < 0 || ms > 600'000) BadCommand(line);
    Sleep(ms);
  } else if (command == "cast") {
    std::string connector;
    if (!(words >> connector)) BadCommand(line);
    answer = "node " + std::to_string(Cast(connector));
  } else if (command == "plug") {
    answer = "node " + std::to_string(Plug());
  } else if (command == "unplug") {
    if (g_virtual.empty()) BadCommand(line);
    Call(kScreenCast, g_virtual.back(), "org.gnome.Mutter.ScreenCast.Session", "Stop", "");
    g_virtual.pop_back();
  } else {
    BadCommand(line);
  }
  std::string extra;
  if (words >> extra) BadCommand(line);
  std::cout << answer << std::endl;
}

}  // namespace

int main() {
  int status = sd_bus_open_user(&g_bus);
  if (status < 0) Fail("no session bus", nullptr, status);
  g_session = Call(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop, "CreateSession", "");
  CallSession("Start", "");
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) Run(line);
  CallSession("Stop", "");
  sd_bus_flush_close_unref(g_bus);
  return 0;
}
