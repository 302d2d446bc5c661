// zibel-idle-inhibitor: an application that keeps the session from going idle, as a video player
// does. It maps a small window (an xdg toplevel, painted grey), holds a zwp_idle_inhibitor_v1 on
// its surface, prints "inhibiting" on stdout once the compositor has taken both in, and stays
// connected until it is killed or the compositor goes.
//
// usage: zibel-idle-inhibitor
// Exit status 1 when the compositor lacks what it needs or goes.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "idle-inhibit-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace {

constexpr int kSide = 64;

wl_compositor* g_compositor = nullptr;
wl_shm* g_shm = nullptr;
xdg_wm_base* g_wm_base = nullptr;
zwp_idle_inhibit_manager_v1* g_inhibit_manager = nullptr;
bool g_configured = false;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto is = [interface](const wl_interface& wanted) { return std::strcmp(interface, wanted.name) == 0; };
  if (is(wl_compositor_interface)) {
    g_compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  } else if (is(wl_shm_interface)) {
    g_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (is(xdg_wm_base_interface)) {
    g_wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  } else if (is(zwp_idle_inhibit_manager_v1_interface)) {
    g_inhibit_manager = static_cast<zwp_idle_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{Global, GlobalRemove};

constexpr xdg_wm_base_listener kWmBase{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};
constexpr xdg_surface_listener kXdgSurface{
    .configure = [](void*, xdg_surface* surface, std::uint32_t serial) {
      xdg_surface_ack_configure(surface, serial);
      g_configured = true;
    }};

int Fail(const char* why) {
  std::fprintf(stderr, "zibel-idle-inhibitor: %s\n", why);
  return 1;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return Fail("no compositor");
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  if (wl_display_roundtrip(display) < 0) return Fail("lost the compositor");
  if (g_compositor == nullptr || g_shm == nullptr || g_wm_base == nullptr || g_inhibit_manager == nullptr) {
    return Fail("the compositor lacks wl_compositor, wl_shm, xdg_wm_base or zwp_idle_inhibit_manager_v1");
  }
  xdg_wm_base_add_listener(g_wm_base, &kWmBase, nullptr);
  wl_surface* surface = wl_compositor_create_surface(g_compositor);
  xdg_surface* role = xdg_wm_base_get_xdg_surface(g_wm_base, surface);
  xdg_surface_add_listener(role, &kXdgSurface, nullptr);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(role);
  xdg_toplevel_set_title(toplevel, "zibel-idle-inhibitor");
  wl_surface_commit(surface);
  while (!g_configured) {
    if (wl_display_dispatch(display) < 0) return Fail("lost the compositor");
  }

  // One grey buffer: a mapped surface is what an inhibitor needs to count.
  constexpr int kStride = kSide * 4, kBytes = kStride * kSide;
  const int fd = memfd_create("zibel-idle-inhibitor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, kBytes) != 0) return Fail("no shared memory");
  void* pixels = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return Fail("no shared memory");
  std::memset(pixels, 0x80, kBytes);
  wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, kBytes);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kSide, kSide, kStride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage(surface, 0, 0, kSide, kSide);
  zwp_idle_inhibit_manager_v1_create_inhibitor(g_inhibit_manager, surface);
  wl_surface_commit(surface);
  if (wl_display_roundtrip(display) < 0) return Fail("lost the compositor");
  std::printf("inhibiting\n");
  std::fflush(stdout);
  while (wl_display_dispatch(display) >= 0) {
  }
  return Fail("lost the compositor");
}
