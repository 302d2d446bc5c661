// The role of the saver's surface, which makes it cover the output: a layer surface on the
// overlay layer, anchored to every edge, where the compositor offers the layer shell
// (zwlr_layer_shell_v1); else a full-screen xdg_toplevel (xdg_wm_base). Either way the
// compositor's configures and its closing of the surface are told to a RoleListener.
//
// Platform: Linux with libwayland-client and the protocols' generated glue. Dependencies:
// listener.hpp.
#pragma once

#include <cstdint>
#include <memory>

struct wl_output;
struct wl_surface;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;

namespace zibel::wayland {

class RoleListener {
 public:
  // The compositor configured the surface (acknowledged already) to width x height logical
  // pixels; a side of 0 is the client's to choose.
  virtual void Configured(std::uint32_t width, std::uint32_t height) = 0;
  // The compositor closed the surface (the layer surface's closed, the toplevel's close).
  virtual void Closed() = 0;

 protected:
  ~RoleListener() = default;
};

class SurfaceRole {
 public:
  virtual ~SurfaceRole() = default;
  // Asks again to cover the whole output where something took the surface out of that.
  virtual void KeepCovering() = 0;
};

// Over everything, the whole of `output` (null: the output the compositor picks), keys kept from
// the applications behind it.
std::unique_ptr<SurfaceRole> MakeLayerSurface(zwlr_layer_shell_v1* shell, wl_surface* surface, wl_output* output,
                                              RoleListener& listener);
// A toplevel titled `title`, app id "zibel", full screen on `output` (null: the compositor's
// choice).
std::unique_ptr<SurfaceRole> MakeFullScreenToplevel(xdg_wm_base* base, wl_surface* surface, wl_output* output,
                                                    const char* title, RoleListener& listener);

}  // namespace zibel::wayland
