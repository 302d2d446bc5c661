// Which desktop the session is, as XDG_CURRENT_DESKTOP says: a colon-separated list of names
// ("ubuntu:GNOME", "KDE").
//
// Platform: POSIX (the environment). Dependencies: the C++ runtime.
#pragma once

#include <cstdlib>
#include <string>

namespace zibel::idle {

inline bool CurrentDesktopIs(const char* name) {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktops == nullptr) return false;
  return (std::string(":") + desktops + ":").find(std::string(":") + name + ":") != std::string::npos;
}

}  // namespace zibel::idle
