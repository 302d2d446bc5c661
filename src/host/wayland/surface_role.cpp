// The role of the saver's surface (surface_role.hpp).
#include "host/wayland/surface_role.hpp"

#include <wayland-client.h>

#include <algorithm>

#include "host/wayland/listener.hpp"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace zibel::wayland {
namespace {

class LayerSurface final : public SurfaceRole {
 public:
  LayerSurface(zwlr_layer_shell_v1* shell, wl_surface* surface, wl_output* output, RoleListener& listener)
      : listener_(listener),
        layer_(zwlr_layer_shell_v1_get_layer_surface(shell, surface, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                     "zibel")) {
    static constexpr zwlr_layer_surface_v1_listener kLayer{
        .configure = [](void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                        std::uint32_t height) {
          zwlr_layer_surface_v1_ack_configure(layer, serial);
          static_cast<LayerSurface*>(data)->listener_.Configured(width, height);
        },
        .closed = [](void* data, zwlr_layer_surface_v1*) { static_cast<LayerSurface*>(data)->listener_.Closed(); }};
    zwlr_layer_surface_v1_add_listener(layer_, &kLayer, this);
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  }

  // Its anchors cover the output whatever happens.
  void KeepCovering() override {}

 private:
  RoleListener& listener_;
  zwlr_layer_surface_v1* layer_;
};

class FullScreenToplevel final : public SurfaceRole {
 public:
  FullScreenToplevel(xdg_wm_base* base, wl_surface* surface, wl_output* output, const char* title,
                     RoleListener& listener)
      : listener_(listener), output_(output), xdg_surface_(xdg_wm_base_get_xdg_surface(base, surface)) {
    static constexpr xdg_surface_listener kXdgSurface{
        .configure = [](void* data, xdg_surface* surface, std::uint32_t serial) {
          auto* self = static_cast<FullScreenToplevel*>(data);
          xdg_surface_ack_configure(surface, serial);
          self->fullscreen_ = self->pending_.fullscreen;
          self->listener_.Configured(self->pending_.width, self->pending_.height);
        }};
    xdg_surface_add_listener(xdg_surface_, &kXdgSurface, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    static constexpr xdg_toplevel_listener kToplevel{
        .configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
          Pending& pending = static_cast<FullScreenToplevel*>(data)->pending_;
          pending.width = static_cast<std::uint32_t>(std::max(width, 0));
          pending.height = static_cast<std::uint32_t>(std::max(height, 0));
          pending.fullscreen = false;
          const auto* state = static_cast<const std::uint32_t*>(states->data);
          for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
            if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) pending.fullscreen = true;
          }
        },
        .close = [](void* data, xdg_toplevel*) { static_cast<FullScreenToplevel*>(data)->listener_.Closed(); },
        .configure_bounds = kIgnore,
        .wm_capabilities = kIgnore};
    xdg_toplevel_add_listener(toplevel_, &kToplevel, this);
    xdg_toplevel_set_title(toplevel_, title);
    xdg_toplevel_set_app_id(toplevel_, "zibel");
    xdg_toplevel_set_fullscreen(toplevel_, output_);
  }

  void KeepCovering() override {
    if (!fullscreen_) xdg_toplevel_set_fullscreen(toplevel_, output_);
  }

 private:
  // The toplevel's configure, applied with the xdg_surface configure that follows it.
  struct Pending {
    std::uint32_t width = 0, height = 0;
    bool fullscreen = false;
  };

  RoleListener& listener_;
  wl_output* const output_;
  xdg_surface* xdg_surface_;
  xdg_toplevel* toplevel_ = nullptr;
  Pending pending_;
  bool fullscreen_ = false;  // as the last configure applied said
};

}  // namespace

std::unique_ptr<SurfaceRole> MakeLayerSurface(zwlr_layer_shell_v1* shell, wl_surface* surface, wl_output* output,
                                              RoleListener& listener) {
  return std::make_unique<LayerSurface>(shell, surface, output, listener);
}

std::unique_ptr<SurfaceRole> MakeFullScreenToplevel(xdg_wm_base* base, wl_surface* surface, wl_output* output,
                                                    const char* title, RoleListener& listener) {
  return std::make_unique<FullScreenToplevel>(base, surface, output, title, listener);
}

}  // namespace zibel::wayland
