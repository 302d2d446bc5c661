// zibel-idle's D-Bus plumbing (bus.hpp).
#include "idle/bus.hpp"

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace zibel::idle {

std::string Reply::Why() const { return error.message != nullptr ? error.message : std::strerror(-status); }

bool Reply::CalleeGone() const {
  for (const char* gone : {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_NO_REPLY}) {
    if (sd_bus_error_has_name(&error, gone)) return true;
  }
  return false;
}

std::optional<Bus> Bus::OpenSession(std::string& why) {
  sd_bus* bus = nullptr;
  const int status = sd_bus_open_user(&bus);
  if (status < 0) {
    why = std::string("cannot connect to the session bus (DBUS_SESSION_BUS_ADDRESS): ") + std::strerror(-status);
    return std::nullopt;
  }
  return Bus(bus);
}

bool Bus::GetProperty(Reply& reply, const std::string& destination, const char* path, const char* interface,
                      const char* property, std::uint64_t timeout_us, const char* type, void* value) {
  return Call(reply, destination, path, "org.freedesktop.DBus.Properties", "Get", timeout_us, "ss", interface,
              property) &&
         sd_bus_message_read(reply.message, "v", type, value) >= 0;
}

std::optional<Bus> Bus::OpenSystem(std::string& why) {
  sd_bus* bus = nullptr;
  const int status = sd_bus_open_system(&bus);
  if (status < 0) {
    why = std::string("cannot connect to the system bus: ") + std::strerror(-status);
    return std::nullopt;
  }
  return Bus(bus);
}

bool Bus::Serve(const char* path, const char* interface, const sd_bus_vtable* table, void* data, std::string& why) {
  const int status = sd_bus_add_object_vtable(bus_, nullptr, path, interface, table, data);
  if (status >= 0) return true;
  why = std::string("cannot serve ") + interface + " at " + path + ": " + std::strerror(-status);
  return false;
}

bool Bus::RequestNameQueued(const char* name, std::string& why) {
  const int status = sd_bus_request_name(bus_, name, SD_BUS_NAME_QUEUE | SD_BUS_NAME_ALLOW_REPLACEMENT);
  if (status < 0) why = std::string("cannot ask for ") + name + ": " + std::strerror(-status);
  return status > 0;
}

std::string Bus::UniqueName() const {
  const char* name = nullptr;
  return sd_bus_get_unique_name(bus_, &name) >= 0 && name != nullptr ? name : "";
}

std::optional<std::string> Bus::OwnerOf(const char* name, std::uint64_t timeout_us, std::string& why) {
  Reply reply;
  const char* owner = nullptr;
  if (Call(reply, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
           timeout_us, "s", name) &&
      sd_bus_message_read(reply.message, "s", &owner) >= 0) {
    return std::string(owner);
  }
  why = reply.Why();
  return std::nullopt;
}

std::string Bus::OwnerChangedRule(const char* name) {
  std::string rule =
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged'";
  if (name != nullptr) rule += std::string(",arg0='") + name + "'";
  return rule;
}

std::optional<Bus::OwnerChange> Bus::ReadOwnerChanged(sd_bus_message* message) {
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return std::nullopt;
  return OwnerChange{name, new_owner};
}

std::string Bus::PropertiesChangedRule(const char* path, const char* interface) {
  return std::string("type='signal',path='") + path +
         "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='" + interface + "'";
}

Bus::Change Bus::ReadPropertiesChanged(sd_bus_message* message, const char* interface, const char* property,
                                       const char* type, void* value) {
  const char* changed_interface = nullptr;
  if (sd_bus_message_read(message, "s", &changed_interface) < 0 || std::strcmp(changed_interface, interface) != 0 ||
      sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
    return Change::kNone;
  }
  Change change = Change::kNone;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0) return Change::kNone;
    if (std::strcmp(name, property) == 0) {
      if (sd_bus_message_read(message, "v", type, value) < 0) return Change::kNone;
      change = Change::kValue;
    } else if (sd_bus_message_skip(message, "v") < 0) {
      return Change::kNone;
    }
    if (sd_bus_message_exit_container(message) < 0) return Change::kNone;
  }
  if (change == Change::kValue) return change;
  char** names = nullptr;
  if (sd_bus_message_exit_container(message) >= 0 && sd_bus_message_read_strv(message, &names) >= 0) {
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
      if (std::strcmp(*name, property) == 0) change = Change::kInvalidated;
      std::free(*name);
    }
    std::free(names);
  }
  return change;
}

bool Bus::Match(const std::string& rule, sd_bus_message_handler_t handler, void* data, std::string& why) {
  const int status = sd_bus_add_match(bus_, nullptr, rule.c_str(), handler, data);
  if (status >= 0) return true;
  why = std::string("cannot watch the bus: ") + std::strerror(-status);
  return false;
}

std::optional<short> Bus::Events() const {
  const int events = sd_bus_get_events(bus_);
  if (events < 0) return std::nullopt;
  // Messages that came during a call wait in sd-bus's queue, not on the socket: a socket that
  // can be written to wakes the wait at once, and Dispatch() takes them.
  std::uint64_t due = 0;
  if (sd_bus_get_timeout(bus_, &due) >= 0 && due == 0) return static_cast<short>(events | POLLOUT);
  return static_cast<short>(events);
}

}  // namespace zibel::idle
