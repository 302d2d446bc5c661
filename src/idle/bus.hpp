// zibel-idle's D-Bus plumbing, through sd-bus: a connection to the session or system bus, synchronous
// method calls with a time limit and their answers, the owner of a well-known name, signal
// matches, and what the one loop waits for on the connection's descriptor. The desktops' idle
// sources (gnome_idle) are written on it, and nothing else of them is here.
//
// Calls are synchronous: the session's services answer at once, and zibel-idle has nothing else
// to do meanwhile. Signals that come during a call wait in sd-bus's queue for the next
// Dispatch(), which Events() makes the loop come to at once.
//
// Platform: Linux with libsystemd (sd-bus). Dependencies: the C and C++ runtimes.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zibel::idle {

// A method call's answer: its reply, or its error.
struct Reply {
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    sd_bus_message_unref(message);
    sd_bus_error_free(&error);
  }
  // The error's own words, else the failing call's errno as words.
  std::string Why() const;
  // The callee is not on the bus (any more): nobody owns the name, or nobody answered.
  bool CalleeGone() const;
  bool TimedOut() const { return sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT) != 0; }

  sd_bus_message* message = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int status = 0;
};

class Bus {
 public:
  // The session bus of DBUS_SESSION_BUS_ADDRESS; nothing, with `why`, when it cannot be reached.
  static std::optional<Bus> OpenSession(std::string& why);
  // The system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's own); nothing, with `why`, when it
  // cannot be reached.
  static std::optional<Bus> OpenSystem(std::string& why);

  Bus(Bus&& other) noexcept : bus_(other.bus_) { other.bus_ = nullptr; }
  Bus& operator=(Bus&& other) noexcept {
    std::swap(bus_, other.bus_);
    return *this;
  }
  ~Bus() { sd_bus_flush_close_unref(bus_); }

  // Calls `member` and waits at most `timeout_us` for the answer. `types` and `args` are the
  // arguments as sd_bus_message_append takes them. False when the call failed (see `reply`).
  template <typename... Args>
  bool Call(Reply& reply, const std::string& destination, const char* path, const char* interface,
            const char* member, std::uint64_t timeout_us, const char* types, Args... args);

  // Reads `property` of `interface` at `path` of `destination` (Properties.Get) into `value`,
  // whose type is `type`, one basic type ("u": std::uint32_t, "b": int, "s": const char* that
  // lives as long as `reply`). False when the call or the read failed.
  bool GetProperty(Reply& reply, const std::string& destination, const char* path, const char* interface,
                   const char* property, std::uint64_t timeout_us, const char* type, void* value);

  // The unique name that owns `name` now; nothing, with `why`, when nobody does.
  std::optional<std::string> OwnerOf(const char* name, std::uint64_t timeout_us, std::string& why);
  // The match rule for NameOwnerChanged of `name`, from the bus itself; of every name when
  // `name` is null.
  static std::string OwnerChangedRule(const char* name);
  // What a NameOwnerChanged signal tells: the name, and its new owner ("" when it has none, any
  // more). Both live as long as `message`. Nothing when the signal cannot be read.
  struct OwnerChange {
    const char* name;
    const char* new_owner;
  };
  static std::optional<OwnerChange> ReadOwnerChanged(sd_bus_message* message);
  // The match rule for PropertiesChanged of `interface` at `path`, whoever sends it.
  static std::string PropertiesChangedRule(const char* path, const char* interface);
  // What a PropertiesChanged signal of `interface` says of `property`: its new value, read into
  // `value` as `type` (as GetProperty does); that it changed without saying to what; or nothing.
  enum class Change { kNone, kValue, kInvalidated };
  static Change ReadPropertiesChanged(sd_bus_message* message, const char* interface, const char* property,
                                      const char* type, void* value);
  // Calls `handler(message, data)` for each message that matches `rule`; false, with `why`,
  // when the bus refuses the match.
  bool Match(const std::string& rule, sd_bus_message_handler_t handler, void* data, std::string& why);

  // Serves `interface` at `path` with the methods and signals of `table`, each called with `data`.
  bool Serve(const char* path, const char* interface, const sd_bus_vtable* table, void* data, std::string& why);
  // Asks the bus for `name`, waiting in its queue behind an owner there is, and leaving it to
  // anyone who asks to replace us: true when we own it now.
  bool RequestNameQueued(const char* name, std::string& why);
  // Sends `member` of `interface` from `path`, with the arguments of `types`.
  template <typename... Args>
  bool Emit(const char* path, const char* interface, const char* member, const char* types, Args... args) {
    return sd_bus_emit_signal(bus_, path, interface, member, types, args...) >= 0;
  }

  int Fd() const { return sd_bus_get_fd(bus_); }
  // The poll() events to wait for before the next Dispatch(); nothing when the bus closed.
  std::optional<short> Events() const;
  // Runs the handlers of every message that came, without waiting, until `stop()` holds or
  // nothing is left. False when the bus closed; a connection that failed is closed here, so that
  // IsOpen() says it from then on.
  template <class Stop>
  bool Dispatch(Stop stop);
  bool IsOpen() const { return sd_bus_is_open(bus_) > 0; }
  // This connection's own unique name on the bus.
  std::string UniqueName() const;

 private:
  explicit Bus(sd_bus* bus) : bus_(bus) {}

  sd_bus* bus_;
};

template <typename... Args>
bool Bus::Call(Reply& reply, const std::string& destination, const char* path, const char* interface,
               const char* member, std::uint64_t timeout_us, const char* types, Args... args) {
  sd_bus_message* call = nullptr;
  int status = sd_bus_message_new_method_call(bus_, &call, destination.c_str(), path, interface, member);
  if (status >= 0) status = sd_bus_message_append(call, types, args...);
  if (status >= 0) status = sd_bus_call(bus_, call, timeout_us, &reply.error, &reply.message);
  sd_bus_message_unref(call);
  reply.status = status;
  return status >= 0;
}

template <class Stop>
bool Bus::Dispatch(Stop stop) {
  int status = 0;
  while (!stop() && (status = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (status < 0) sd_bus_close(bus_);
  return IsOpen();
}

}  // namespace zibel::idle
