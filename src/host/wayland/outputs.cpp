// The Wayland host's outputs (outputs.hpp).
#include "host/wayland/outputs.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "host/wayland/listener.hpp"
#include "xdg-output-unstable-v1-client.h"

namespace zibel::wayland {
namespace {

// xdg-output 2 brings the name; 3 leaves the done event to wl_output's.
constexpr std::uint32_t kNamesVersion = 3;

}  // namespace

bool Outputs::Offered(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    Bind(registry, name, version);
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    BindNames(registry, name, version);
  } else {
    return false;
  }
  return true;
}

void Outputs::Bind(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface,
                                                          std::min(version, kVersion)));
  outputs_.push_back({output, name, {}, {}});
  static constexpr wl_output_listener kOutput{
      .geometry = kIgnore,
      .mode = [](void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height,
                 std::int32_t) {
        Output* o = static_cast<Outputs*>(data)->Find(output);
        if (o != nullptr && (flags & WL_OUTPUT_MODE_CURRENT)) {
          o->info.mode_width = width;
          o->info.mode_height = height;
        }
      },
      .done = [](void* data, wl_output*) { static_cast<Outputs*>(data)->listener_.OutputsChanged(); },
      .scale = [](void* data, wl_output* output, std::int32_t factor) {
        Output* o = static_cast<Outputs*>(data)->Find(output);
        if (o != nullptr) o->info.scale = std::clamp(factor, 1, 16);
      },
      .name = [](void* data, wl_output* output, const char* name) {
        Output* o = static_cast<Outputs*>(data)->Find(output);
        if (o != nullptr) o->name = name;
      },
      .description = kIgnore};
  wl_output_add_listener(output, &kOutput, this);
  AskName(outputs_.back());
}

void Outputs::BindNames(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  // Version 2 brings the name.
  if (version < 2 || xdg_manager_ != nullptr) return;
  xdg_manager_ = static_cast<zxdg_output_manager_v1*>(
      wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, kNamesVersion)));
  for (Output& o : outputs_) AskName(o);
}

void Outputs::AskName(Output& output) {
  if (xdg_manager_ == nullptr || output.xdg != nullptr ||
      wl_output_get_version(output.output) >= WL_OUTPUT_NAME_SINCE_VERSION) {
    return;
  }
  output.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager_, output.output);
  static constexpr zxdg_output_v1_listener kXdgOutput{
      .logical_position = kIgnore,
      .logical_size = kIgnore,
      .done = kIgnore,
      .name = [](void* data, zxdg_output_v1* xdg, const char* name) {
        auto* self = static_cast<Outputs*>(data);
        for (Output& o : self->outputs_) {
          if (o.xdg == xdg) o.name = name;
        }
        self->listener_.OutputsChanged();
      },
      .description = kIgnore};
  zxdg_output_v1_add_listener(output.xdg, &kXdgOutput, this);
}

void Outputs::Remove(std::uint32_t name) {
  auto gone = std::find_if(outputs_.begin(), outputs_.end(), [name](const Output& o) { return o.global == name; });
  if (gone == outputs_.end()) return;
  if (gone->xdg != nullptr) zxdg_output_v1_destroy(gone->xdg);
  if (wl_output_get_version(gone->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(gone->output);
  } else {
    wl_output_destroy(gone->output);
  }
  outputs_.erase(gone);
  listener_.OutputsChanged();
}

void Outputs::SetEntered(wl_output* output, bool entered) {
  if (Output* o = Find(output)) o->info.entered = entered;
  listener_.OutputsChanged();
}

std::vector<OutputInfo> Outputs::Infos() const {
  std::vector<OutputInfo> infos;
  for (const Output& o : outputs_) infos.push_back(o.info);
  return infos;
}

std::vector<Outputs::Entry> Outputs::List() const {
  std::vector<Entry> list;
  for (const Output& o : outputs_) list.push_back({o.output, o.name});
  return list;
}

wl_output* Outputs::Named(const std::string& name) const {
  for (const Output& o : outputs_) {
    if (o.name == name) return o.output;
  }
  return nullptr;
}

bool Outputs::Has(const wl_output* output) const {
  return std::any_of(outputs_.begin(), outputs_.end(), [output](const Output& o) { return o.output == output; });
}

Outputs::Output* Outputs::Find(wl_output* output) {
  for (Output& o : outputs_) {
    if (o.output == output) return &o;
  }
  return nullptr;
}

}  // namespace zibel::wayland
