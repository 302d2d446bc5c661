// The idle time zibel-idle chooses from --after and the desktop's own delay, and the one line
// it says when --after comes too late to be seen.
#include "idle/delay_rule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zibel::idle {
namespace {

const DesktopDelay kGnome{300, "GNOME's screen blank delay (org.gnome.desktop.session idle-delay)"};

DesktopDelay Gnome(long seconds) { return {seconds, kGnome.setting}; }

TEST(DelayRule, Table) {
  struct Case {
    const char* name;
    std::optional<long> given;
    std::optional<DesktopDelay> desktop;
    long after;
    bool warns;
  };
  const Case cases[] = {
      {"no desktop delay, no --after", std::nullopt, std::nullopt, 300, false},
      {"GNOME's default", std::nullopt, kGnome, 150, false},
      {"a desktop of 6 s", std::nullopt, Gnome(6), 3, false},
      {"an odd delay rounds down", std::nullopt, Gnome(7), 3, false},
      {"a delay of 1 s still leaves a second", std::nullopt, Gnome(1), 1, false},
      {"never blanks", std::nullopt, Gnome(0), 300, false},
      {"--after below the delay", 240L, kGnome, 240, false},
      {"--after equal to the delay", 300L, kGnome, 300, true},
      {"--after beyond the delay", 600L, kGnome, 600, true},
      {"--after where the desktop never blanks", 600L, Gnome(0), 600, false},
      {"--after with no desktop delay", 5L, std::nullopt, 5, false},
  };
  for (const Case& c : cases) {
    const DelayChoice got = ChooseDelay(c.given, c.desktop);
    EXPECT_EQ(got.after, c.after) << c.name;
    EXPECT_EQ(got.warning.has_value(), c.warns) << c.name;
  }
}

TEST(DelayRule, TheLineNamesBothTimesAndTheSetting) {
  const DelayChoice got = ChooseDelay(600, kGnome);
  ASSERT_TRUE(got.warning);
  const std::string& line = *got.warning;
  EXPECT_EQ(line.rfind("zibel-idle: --after 600 is not shorter than ", 0), 0u) << line;
  EXPECT_NE(line.find("org.gnome.desktop.session idle-delay"), std::string::npos) << line;
  EXPECT_NE(line.find(", 300 s:"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
}

}  // namespace
}  // namespace zibel::idle
