// The Wayland host's geometry rule: from what the compositor told of its outputs and of the
// saver's surface, the scale to draw at, the size to take when a configure leaves it to the
// client, and the physical size of the buffers. Plain records in, plain numbers out, so that a
// unit test reaches every case without a compositor.
//
// Platform: none (plain integers; the host fills them in from wl_output, wp_fractional_scale_v1
// and the configure events). Dependencies: the C++ standard library.
#pragma once

#include <cstdint>
#include <span>

namespace zibel::wayland {

// Scales are counted in 120ths, as wp_fractional_scale_v1 does.
inline constexpr std::int32_t kScaleUnit = 120;
// The largest buffer side the saver paints, in physical pixels.
inline constexpr std::int32_t kMaxSide = 16384;

// What an output told: its integer scale, its current mode in physical pixels (0: none told),
// and whether the saver's surface is on it.
struct OutputInfo {
  std::int32_t scale = 1;
  std::int32_t mode_width = 0, mode_height = 0;
  bool entered = false;
};

struct ScaleSources {
  std::span<const OutputInfo> outputs;
  std::int32_t fractional_scale = 0;  // the preferred scale in 120ths; 0: none told yet
  bool viewport = false;              // the surface has a wp_viewport to show a buffer at any scale
  std::uint32_t compositor_version = 0;
};

// The scale to draw at, in 120ths: the preferred fractional scale where a viewport can show it;
// else the largest integer scale of the outputs the surface is on, or before it is on one, of
// all of them (the one that loses no detail wherever the compositor puts it); 1 where there is
// neither a viewport nor a buffer scale to give (wl_compositor before version 3), or no output.
std::int32_t DrawScale(const ScaleSources& sources);

struct Size {
  std::int32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The logical size for a configure of width x height, each side at most kMaxSide; a side of 0
// is the client's to choose: the output's logical size (its mode over its scale; the one the
// surface is on, else the first with a mode), else `design` (the window's own size).
Size ConfiguredSize(std::uint32_t width, std::uint32_t height, std::span<const OutputInfo> outputs,
                    Size design);

// A surface of `logical` size drawn at `scale`: its logical size, cut down so that no buffer side
// passes kMaxSide, and its buffers' physical size: integer scales exactly, fractional ones
// rounded half away from zero, as wp_fractional_scale_v1 asks.
struct Geometry {
  Size logical;
  Size physical;
};
Geometry SurfaceGeometry(Size logical, std::int32_t scale);

}  // namespace zibel::wayland
