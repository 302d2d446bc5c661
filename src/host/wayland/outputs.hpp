// The Wayland host's outputs: each wl_output the compositor offers, bound as it comes and
// forgotten as it goes, with what it told of itself (its name, scale and current mode) and
// whether the saver's surface is on it, for the rule of output_scale.hpp. The name ("HDMI-A-1")
// comes from wl_output itself from version 4 on, else from xdg-output (version 2 on), which
// compositors before wl_output 4 name their outputs with (GNOME 43's Mutter).
//
// Platform: Linux with libwayland-client. Dependencies: output_scale.hpp, listener.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/wayland/output_scale.hpp"

struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace zibel::wayland {

// Told when what an output says of itself may have changed (an output's done event, its name,
// an output gone, the surface entering or leaving one).
class OutputsListener {
 public:
  virtual void OutputsChanged() = 0;

 protected:
  ~OutputsListener() = default;
};

class Outputs {
 public:
  // wl_output 4 names the output (name, its connector: "HDMI-A-1"); the host binds that high
  // where the compositor offers it.
  static constexpr std::uint32_t kVersion = 4;

  explicit Outputs(OutputsListener& listener) : listener_(listener) {}
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // The compositor offered global `name`: binds it if it is an output or the xdg-output manager
  // (true), else leaves it (false).
  bool Offered(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  // Global `name` is gone: forgotten if it was an output.
  void Remove(std::uint32_t name);
  // The surface entered or left `output`.
  void SetEntered(wl_output* output, bool entered);

  // What each output told, in the order they came.
  std::vector<OutputInfo> Infos() const;
  // Each output there, with its name (empty until told), in the order they came.
  struct Entry {
    wl_output* output;
    std::string name;
  };
  std::vector<Entry> List() const;
  // The output of that name (wl_output's name event: a compositor before version 4 names none);
  // null when none has it.
  wl_output* Named(const std::string& name) const;
  // Whether `output` is one of the outputs still there.
  bool Has(const wl_output* output) const;

 private:
  struct Output {
    wl_output* output;
    std::uint32_t global;
    std::string name;  // empty until told
    OutputInfo info;
    zxdg_output_v1* xdg = nullptr;  // where wl_output does not name it
  };
  void Bind(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  void BindNames(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  Output* Find(wl_output* output);
  void AskName(Output& output);

  OutputsListener& listener_;
  std::vector<Output> outputs_;
  zxdg_output_manager_v1* xdg_manager_ = nullptr;
};

}  // namespace zibel::wayland
