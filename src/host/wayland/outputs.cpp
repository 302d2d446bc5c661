// The Wayland host's outputs (outputs.hpp).
#include "host/wayland/outputs.hpp"

#include <wayland-client.h>

#include <algorithm>

#include "host/wayland/listener.hpp"

namespace zibel::wayland {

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
}

bool Outputs::Remove(std::uint32_t name) {
  auto gone = std::find_if(outputs_.begin(), outputs_.end(), [name](const Output& o) { return o.global == name; });
  if (gone == outputs_.end()) return false;
  if (wl_output_get_version(gone->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(gone->output);
  } else {
    wl_output_destroy(gone->output);
  }
  outputs_.erase(gone);
  listener_.OutputsChanged();
  return true;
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
