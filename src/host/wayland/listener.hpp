// What every listener table of the Wayland host shares: kIgnore, the handler of the events the
// saver has no use for (libwayland calls every entry of a table, so none may be left empty).
//
// Platform: none (plain C++). Dependencies: none.
#pragma once

namespace zibel::wayland {

inline constexpr auto kIgnore = [](auto...) {};

}  // namespace zibel::wayland
