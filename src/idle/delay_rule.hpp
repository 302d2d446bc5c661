// How long the session must be idle before the savers start, from --after and the desktop's own
// delay before it blanks or locks the screen (GNOME's idle-delay, KDE's screen-lock timeout):
//  - --after not given: half the desktop's delay (at least a second), so that the saver shows
//    for a good while before the desktop blanks; kDefaultAfter where the desktop has no delay
//    or never blanks (a delay of 0);
//  - --after given: that, and where it is not shorter than the desktop's delay, one line saying
//    so, naming the setting to change (the desktop blanks first: the saver would not be seen).
//
// Platform: none (plain values). Dependencies: none.
#pragma once

#include <optional>
#include <string>

namespace zibel::idle {

inline constexpr long kDefaultAfter = 300;

// The desktop's own delay before it blanks or locks, in seconds (0: never), and where the user
// sets it, for the line.
struct DesktopDelay {
  long seconds;
  std::string setting;  // "GNOME's screen blank delay (org.gnome.desktop.session idle-delay)"
};

struct DelayChoice {
  long after;                        // seconds
  std::optional<std::string> warning;  // one line, with its newline
};

DelayChoice ChooseDelay(std::optional<long> given_after, const std::optional<DesktopDelay>& desktop);

}  // namespace zibel::idle
