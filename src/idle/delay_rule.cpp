// How long the session must be idle (delay_rule.hpp).
#include "idle/delay_rule.hpp"

#include <algorithm>

namespace zibel::idle {

DelayChoice ChooseDelay(std::optional<long> given_after, const std::optional<DesktopDelay>& desktop) {
  const long blanks = desktop ? desktop->seconds : 0;
  if (!given_after) return {blanks > 0 ? std::max(blanks / 2, 1L) : kDefaultAfter, std::nullopt};
  if (blanks <= 0 || *given_after < blanks) return {*given_after, std::nullopt};
  return {*given_after, "zibel-idle: --after " + std::to_string(*given_after) + " is not shorter than " +
                            desktop->setting + ", " + std::to_string(blanks) +
                            " s: the desktop blanks or locks the screen before the saver starts; give a shorter "
                            "--after, or leave it out, or set a longer delay there\n"};
}

}  // namespace zibel::idle
