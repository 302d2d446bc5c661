// The Wayland host's geometry rule (output_scale.hpp).
#include "host/wayland/output_scale.hpp"

#include <algorithm>

namespace zibel::wayland {

std::int32_t DrawScale(const ScaleSources& sources) {
  if (sources.viewport && sources.fractional_scale > 0) return sources.fractional_scale;
  if (!sources.viewport && sources.compositor_version < 3) return kScaleUnit;
  std::int32_t entered = 0, any = 0;
  for (const OutputInfo& o : sources.outputs) {
    any = std::max(any, o.scale);
    if (o.entered) entered = std::max(entered, o.scale);
  }
  return kScaleUnit * std::max(entered > 0 ? entered : any, 1);
}

Size ConfiguredSize(std::uint32_t width, std::uint32_t height, std::span<const OutputInfo> outputs,
                    Size design) {
  Size size{static_cast<std::int32_t>(std::min<std::uint32_t>(width, kMaxSide)),
            static_cast<std::int32_t>(std::min<std::uint32_t>(height, kMaxSide))};
  if (size.width != 0 && size.height != 0) return size;
  Size output;
  for (const OutputInfo& o : outputs) {
    if (o.mode_width > 0 && o.mode_height > 0 && (o.entered || output.width == 0)) {
      output = {o.mode_width / o.scale, o.mode_height / o.scale};
    }
  }
  if (output.width <= 0 || output.height <= 0) output = design;
  if (size.width == 0) size.width = output.width;
  if (size.height == 0) size.height = output.height;
  return size;
}

Geometry SurfaceGeometry(Size logical, std::int32_t scale) {
  logical.width = std::min(logical.width, kMaxSide * kScaleUnit / scale);
  logical.height = std::min(logical.height, kMaxSide * kScaleUnit / scale);
  auto physical = [scale](std::int32_t side) {
    return static_cast<std::int32_t>((std::int64_t{side} * scale + kScaleUnit / 2) / kScaleUnit);
  };
  return {logical, {physical(logical.width), physical(logical.height)}};
}

}  // namespace zibel::wayland
