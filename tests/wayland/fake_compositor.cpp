// zibel-fake-compositor: a compositor that does only what one test case needs, for the cases no
// real compositor here produces: a missing shell or buffer format, a refused buffer, a configure
// of 0x0 that leaves the size to the client, a configure that never comes, the compositor closing
// the surface, a touch; and for zibel-idle, an idle notification it can be told to resume.
//
// usage: zibel-fake-compositor CASE SOCKET [SHOT.ppm]
// It listens on SOCKET in XDG_RUNTIME_DIR, offers wl_compositor 4, wl_shm and, as CASE says, a
// shell, a seat and an output, answers every commit with the frame callbacks it asked for, and
// writes each committed XRGB8888 buffer to SHOT.ppm (replacing it whole). Cases:
//   no-shell         neither zwlr_layer_shell_v1 nor xdg_wm_base
//   no-xrgb          wl_shm offers ARGB8888 only
//   refuse-shm       wl_shm refuses every buffer (invalid_format)
//   silent           the layer shell, but the first configure never comes
//   layer-0x0        the layer shell, configure 0x0, an output of 400x300 at scale 1
//   xdg-0x0          xdg_wm_base, a full-screen configure of 0x0, no output
//   layer-closed     the layer shell; 0.3 s after the first frame, closed
//   xdg-close        xdg_wm_base; 0.3 s after the first frame, close
//   touch            the layer shell and a touch screen; 0.3 s after the first frame, a touch
//   fractional       the layer shell, configure 320x240, wp_viewporter and a preferred
//                    fractional scale of 1.5 (180/120)
//   slow             the layer shell, configure 320x240, and frames shown 100 ms after their
//                    commit: only then come the frame callbacks and the buffer the new one
//                    replaced (as sway gives it back), so the client holds no free buffer
//                    for most of its ticks
//   idle-ext         the layer shell, a seat, an output named FAKE-1 and ext_idle_notifier_v1:
//                    each idle notification sends idled once its timeout has passed, and on
//                    SIGUSR1 (the input the test plays) resumed if it was idle, its timeout
//                    starting again
//   power-wlr        as idle-ext, with two outputs, FAKE-1 and FAKE-2, and wlroots' output
//                    power management, which says each output's mode (on, off)
//   power-kde        the same with KWin's DPMS instead (supported, On or Off, done)
// In the power cases it reads commands on standard input, one a line: "off NAME", "on NAME"
// (an output's monitor goes to sleep or wakes; NAME all: both), each told to the clients.
// Runs until killed.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dpms-server.h"
#include "ext-idle-notify-v1-server.h"
#include "fractional-scale-v1-server.h"
#include "viewporter-server.h"
#include "wlr-layer-shell-unstable-v1-server.h"
#include "wlr-output-power-management-unstable-v1-server.h"
#include "xdg-shell-server.h"

namespace {

std::string g_case;
std::string g_shot;
wl_display* g_display = nullptr;
wl_resource* g_touch = nullptr;
bool g_event_sent = false;

bool Is(const char* name) { return g_case == name; }
bool Power() { return Is("power-wlr") || Is("power-kde"); }

// The outputs of the cases that have more than one, and whether each monitor is on.
struct OutputSpec {
  const char* name;
  bool on;
};
OutputSpec g_outputs[] = {{"FAKE-1", true}, {"FAKE-2", true}};

struct Mapping {
  void* address = nullptr;
  std::size_t size = 0;
  ~Mapping() {
    if (address != nullptr) munmap(address, size);
  }
};

// What a request's object is, and what it holds.
struct Object {
  std::string interface;
  // wl_shm_pool, and the wl_buffers made from it: the pool's memory outlives the pool while a
  // buffer uses it, as clients may destroy the pool at once.
  std::shared_ptr<Mapping> memory;
  // wl_buffer: a window into a pool's memory
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0, height = 0, stride = 0;
  // wl_surface
  wl_resource* attached = nullptr;
  std::vector<wl_resource*> frames;
  bool committed = false;
  wl_resource* role = nullptr;     // its layer surface or xdg_surface
  wl_resource* toplevel = nullptr; // for an xdg_surface
  // wl_output, zwlr_output_power_v1, org_kde_kwin_dpms: which output
  struct OutputSpec* output = nullptr;
  // ext_idle_notification_v1
  std::uint32_t idle_timeout_ms = 0;
  wl_event_source* idle_timer = nullptr;
  bool idle = false;

  ~Object() {
    if (idle_timer != nullptr) wl_event_source_remove(idle_timer);
  }
};

Object& Of(wl_resource* resource) { return *static_cast<Object*>(wl_resource_get_user_data(resource)); }

int Dispatch(const void*, void* target, std::uint32_t opcode, const wl_message* message, wl_argument* args);

// Tells a power object its output's mode.
void SendPower(wl_resource* power) {
  const OutputSpec* output = Of(power).output;
  if (output == nullptr) return;
  if (std::strcmp(wl_resource_get_class(power), "zwlr_output_power_v1") == 0) {
    zwlr_output_power_v1_send_mode(power, output->on ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF);
  } else {
    org_kde_kwin_dpms_send_mode(power, output->on ? ORG_KDE_KWIN_DPMS_MODE_ON : ORG_KDE_KWIN_DPMS_MODE_OFF);
    org_kde_kwin_dpms_send_done(power);
  }
}

// power-wlr, power-kde: "off NAME", "on NAME" on standard input.
int ReadCommand(int fd, std::uint32_t, void*) {
  char line[128];
  const ssize_t got = read(fd, line, sizeof line - 1);
  if (got <= 0) return 0;
  line[got] = '\0';
  for (char* command = std::strtok(line, "\n"); command != nullptr; command = std::strtok(nullptr, "\n")) {
    char state[8] = "", name[32] = "";
    if (std::sscanf(command, "%7s %31s", state, name) != 2) continue;
    for (OutputSpec& output : g_outputs) {
      if (std::strcmp(name, "all") == 0 || std::strcmp(name, output.name) == 0) output.on = std::strcmp(state, "on") == 0;
    }
    wl_client* client;
    wl_client_for_each(client, wl_display_get_client_list(g_display)) {
      wl_client_for_each_resource(
          client,
          [](wl_resource* resource, void*) {
            const char* type = wl_resource_get_class(resource);
            if (std::strcmp(type, "zwlr_output_power_v1") == 0 || std::strcmp(type, "org_kde_kwin_dpms") == 0) {
              SendPower(resource);
            }
            return WL_ITERATOR_CONTINUE;
          },
          nullptr);
    }
  }
  return 0;
}

// idle-ext: a notification's timeout has passed with no input.
int IdleTimeout(void* data) {
  auto* notification = static_cast<wl_resource*>(data);
  Object& n = Of(notification);
  if (!n.idle) ext_idle_notification_v1_send_idled(notification);
  n.idle = true;
  return 0;
}

// idle-ext: input (SIGUSR1) resumes every idle notification and starts its timeout again.
int Input(int, void*) {
  wl_client* client;
  wl_client_for_each(client, wl_display_get_client_list(g_display)) {
    wl_client_for_each_resource(
        client,
        [](wl_resource* resource, void*) {
          if (std::strcmp(wl_resource_get_class(resource), "ext_idle_notification_v1") == 0) {
            Object& n = Of(resource);
            if (n.idle) ext_idle_notification_v1_send_resumed(resource);
            n.idle = false;
            wl_event_source_timer_update(n.idle_timer, static_cast<int>(n.idle_timeout_ms));
          }
          return WL_ITERATOR_CONTINUE;
        },
        nullptr);
  }
  return 0;
}

wl_resource* Create(wl_client* client, const wl_interface* interface, int version, std::uint32_t id) {
  wl_resource* resource = wl_resource_create(client, interface, version, id);
  auto* object = new Object;
  object->interface = interface->name;
  wl_resource_set_dispatcher(resource, Dispatch, nullptr, object, [](wl_resource* r) { delete &Of(r); });
  return resource;
}

void WriteShot(const Object& buffer) {
  if (g_shot.empty()) return;
  const std::string temporary = g_shot + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return;
  std::fprintf(file, "P6\n%d %d\n255\n", buffer.width, buffer.height);
  for (std::int32_t y = 0; y < buffer.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(buffer.pixels + static_cast<std::size_t>(y) * buffer.stride);
    for (std::int32_t x = 0; x < buffer.width; ++x) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(row[x] >> 16), static_cast<unsigned char>(row[x] >> 8),
                                    static_cast<unsigned char>(row[x])};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
  std::rename(temporary.c_str(), g_shot.c_str());
}

// The event some cases send a while after the first frame.
int SendEvent(void* data) {
  auto* surface = static_cast<wl_resource*>(data);
  Object& s = Of(surface);
  if (Is("layer-closed")) zwlr_layer_surface_v1_send_closed(s.role);
  if (Is("xdg-close")) xdg_toplevel_send_close(Of(s.role).toplevel);
  if (Is("touch") && g_touch != nullptr) {
    wl_touch_send_down(g_touch, wl_display_next_serial(g_display), 0, surface, 0, wl_fixed_from_int(10),
                       wl_fixed_from_int(10));
    wl_touch_send_frame(g_touch);
  }
  return 0;
}

void Configure(Object& surface) {
  if (Is("silent")) return;
  if (surface.role == nullptr) return;
  const std::uint32_t serial = wl_display_next_serial(g_display);
  if (std::strcmp(wl_resource_get_class(surface.role), "zwlr_layer_surface_v1") == 0) {
    const bool zero = Is("layer-0x0");
    zwlr_layer_surface_v1_send_configure(surface.role, serial, zero ? 0 : 320, zero ? 0 : 240);
  } else {
    wl_array states;
    wl_array_init(&states);
    *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) = XDG_TOPLEVEL_STATE_FULLSCREEN;
    const std::int32_t width = Is("xdg-0x0") ? 0 : 320, height = Is("xdg-0x0") ? 0 : 240;
    xdg_toplevel_send_configure(Of(surface.role).toplevel, width, height, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(surface.role, serial);
  }
}

// The slow case: the buffer on screen, the one it replaced (given back when the next frame is
// shown), and the frame callbacks waiting for that.
wl_resource* g_shown = nullptr;
wl_resource* g_replaced = nullptr;
std::vector<wl_resource*> g_frames;
wl_event_source* g_show = nullptr;

int ShowFrame(void*) {
  if (g_replaced != nullptr) wl_buffer_send_release(g_replaced);
  g_replaced = nullptr;
  for (wl_resource* frame : g_frames) {
    wl_callback_send_done(frame, 0);
    wl_resource_destroy(frame);
  }
  g_frames.clear();
  return 0;
}

void Commit(wl_resource* resource) {
  Object& s = Of(resource);
  if (!s.committed) {
    s.committed = true;
    Configure(s);
  }
  if (Is("slow")) {
    if (s.attached != nullptr) {
      if (Of(s.attached).pixels != nullptr) WriteShot(Of(s.attached));
      if (g_replaced != nullptr) wl_buffer_send_release(g_replaced);
      g_replaced = g_shown == s.attached ? nullptr : g_shown;
      g_shown = s.attached;
      s.attached = nullptr;
    }
    g_frames.insert(g_frames.end(), s.frames.begin(), s.frames.end());
    s.frames.clear();
    if (g_show == nullptr) g_show = wl_event_loop_add_timer(wl_display_get_event_loop(g_display), ShowFrame, nullptr);
    wl_event_source_timer_update(g_show, 100);
    return;
  }
  if (s.attached != nullptr) {
    Object& buffer = Of(s.attached);
    if (buffer.pixels != nullptr) WriteShot(buffer);
    wl_buffer_send_release(s.attached);
    s.attached = nullptr;
    if (!g_event_sent) {
      g_event_sent = true;
      wl_event_source* timer = wl_event_loop_add_timer(wl_display_get_event_loop(g_display), SendEvent, resource);
      wl_event_source_timer_update(timer, 300);
    }
  }
  for (wl_resource* frame : s.frames) {
    wl_callback_send_done(frame, 0);
    wl_resource_destroy(frame);
  }
  s.frames.clear();
}

int Dispatch(const void*, void* target, std::uint32_t, const wl_message* message, wl_argument* args) {
  auto* resource = static_cast<wl_resource*>(target);
  Object& self = Of(resource);
  const std::string request = message->name;
  // New objects first: every request that makes one has it among its arguments.
  std::vector<wl_resource*> made;
  int index = 0;
  for (const char* c = message->signature; *c != '\0'; ++c) {
    if ((*c >= '0' && *c <= '9') || *c == '?') continue;
    if (*c == 'n') {
      made.push_back(Create(wl_resource_get_client(resource), message->types[index],
                            wl_resource_get_version(resource), args[index].n));
    }
    ++index;
  }
  if (request == "destroy" || request == "release") {
    wl_resource_destroy(resource);
  } else if (self.interface == "wl_shm" && request == "create_pool") {
    auto mapping = std::make_shared<Mapping>();
    mapping->size = static_cast<std::size_t>(args[2].i);
    mapping->address = mmap(nullptr, mapping->size, PROT_READ, MAP_SHARED, args[1].h, 0);
    if (mapping->address == MAP_FAILED) mapping->address = nullptr;
    close(args[1].h);
    Of(made[0]).memory = mapping;
  } else if (self.interface == "wl_shm_pool" && request == "create_buffer") {
    if (Is("refuse-shm")) {
      wl_resource_post_error(resource, WL_SHM_ERROR_INVALID_FORMAT, "this compositor takes no shm buffers");
      return 0;
    }
    Object& buffer = Of(made[0]);
    buffer.width = args[2].i;
    buffer.height = args[3].i;
    buffer.stride = args[4].i;
    const std::size_t end = static_cast<std::size_t>(args[1].i) + static_cast<std::size_t>(buffer.stride) * buffer.height;
    if (self.memory && self.memory->address != nullptr && args[5].u == WL_SHM_FORMAT_XRGB8888 &&
        end <= self.memory->size) {
      buffer.memory = self.memory;
      buffer.pixels = static_cast<const std::uint8_t*>(self.memory->address) + args[1].i;
    }
  } else if (self.interface == "wl_surface") {
    if (request == "attach") self.attached = reinterpret_cast<wl_resource*>(args[0].o);
    if (request == "frame") self.frames.push_back(made[0]);
    if (request == "commit") Commit(resource);
  } else if (request == "get_layer_surface" || request == "get_xdg_surface") {
    Of(reinterpret_cast<wl_resource*>(args[1].o)).role = made[0];  // (id, surface, ...)
  } else if (self.interface == "xdg_surface" && request == "get_toplevel") {
    self.toplevel = made[0];
  } else if (self.interface == "wl_seat" && request == "get_touch") {
    g_touch = made[0];
  } else if (request == "get_fractional_scale") {
    wp_fractional_scale_v1_send_preferred_scale(made[0], 180);
  } else if (request == "get_output_power" || (self.interface == "org_kde_kwin_dpms_manager" && request == "get")) {
    Of(made[0]).output = Of(reinterpret_cast<wl_resource*>(args[1].o)).output;  // (id, output)
    if (self.interface == "org_kde_kwin_dpms_manager") org_kde_kwin_dpms_send_supported(made[0], 1);
    SendPower(made[0]);
  } else if (request == "get_idle_notification") {
    Object& n = Of(made[0]);  // (id, timeout, seat)
    n.idle_timeout_ms = args[1].u;
    n.idle_timer = wl_event_loop_add_timer(wl_display_get_event_loop(g_display), IdleTimeout, made[0]);
    wl_event_source_timer_update(n.idle_timer, static_cast<int>(n.idle_timeout_ms));
  }
  return 0;
}

void BindGlobal(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  // An output of the power cases is one of g_outputs; any other global's data is its interface.
  OutputSpec* output = nullptr;
  for (OutputSpec& o : g_outputs) {
    if (data == &o) output = &o;
  }
  const auto* interface = output != nullptr ? &wl_output_interface : static_cast<const wl_interface*>(data);
  wl_resource* resource = Create(client, interface, static_cast<int>(version), id);
  Of(resource).output = output;
  const std::string name = interface->name;
  if (name == "wl_shm") {
    wl_shm_send_format(resource, WL_SHM_FORMAT_ARGB8888);
    if (!Is("no-xrgb")) wl_shm_send_format(resource, WL_SHM_FORMAT_XRGB8888);
  } else if (name == "wl_seat") {
    wl_seat_send_capabilities(resource, WL_SEAT_CAPABILITY_TOUCH);
  } else if (name == "wl_output") {
    wl_output_send_geometry(resource, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "fake", "fake", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 400, 300, 60000);
    if (version >= 4) wl_output_send_name(resource, Of(resource).output != nullptr ? Of(resource).output->name : "FAKE-1");
    if (version >= 2) {
      wl_output_send_scale(resource, 1);
      wl_output_send_done(resource);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zibel-fake-compositor CASE SOCKET [SHOT.ppm]\n");
    return 2;
  }
  g_case = argv[1];
  if (argc > 3) g_shot = argv[3];
  const bool xdg = Is("xdg-0x0") || Is("xdg-close");
  g_display = wl_display_create();
  if (wl_display_add_socket(g_display, argv[2]) != 0) {
    std::fprintf(stderr, "zibel-fake-compositor: cannot listen on %s\n", argv[2]);
    return 1;
  }
  auto offer = [](const wl_interface* interface, int version) {
    wl_global_create(g_display, interface, version, const_cast<wl_interface*>(interface), BindGlobal);
  };
  offer(&wl_compositor_interface, 4);
  offer(&wl_shm_interface, 1);
  if (!Is("no-shell")) offer(xdg ? &xdg_wm_base_interface : &zwlr_layer_shell_v1_interface, 1);
  if (Is("touch")) offer(&wl_seat_interface, 5);
  if (Is("layer-0x0")) offer(&wl_output_interface, 2);
  if (Is("fractional")) {
    offer(&wp_viewporter_interface, 1);
    offer(&wp_fractional_scale_manager_v1_interface, 1);
  }
  if (Power()) {
    offer(&wl_seat_interface, 5);
    for (OutputSpec& output : g_outputs) wl_global_create(g_display, &wl_output_interface, 4, &output, BindGlobal);
    offer(&ext_idle_notifier_v1_interface, 1);
    offer(Is("power-wlr") ? &zwlr_output_power_manager_v1_interface : &org_kde_kwin_dpms_manager_interface, 1);
    wl_event_loop* loop = wl_display_get_event_loop(g_display);
    wl_event_loop_add_signal(loop, SIGUSR1, Input, nullptr);
    wl_event_loop_add_fd(loop, STDIN_FILENO, WL_EVENT_READABLE, ReadCommand, nullptr);
  }
  if (Is("idle-ext")) {
    offer(&wl_seat_interface, 5);
    offer(&wl_output_interface, 4);
    offer(&ext_idle_notifier_v1_interface, 1);
    wl_event_loop_add_signal(wl_display_get_event_loop(g_display), SIGUSR1, Input, nullptr);
  }
  wl_display_run(g_display);
  return 0;
}
