// zibel-idle's policy on a fake clock: sequences of events, each with the actions it must give
// and when the launcher must be woken next.
#include "idle/launcher.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zibel::idle {
namespace {

constexpr Nanos kMs = kNanosPerMilli;

std::string Show(const Actions& actions) {
  std::string out;
  for (const Action& a : actions) {
    if (!out.empty()) out += ' ';
    switch (a.kind) {
      case Action::Kind::kStart: out += "start"; break;
      case Action::Kind::kStop: out += "stop"; break;
      case Action::Kind::kKill: out += "kill"; break;
      case Action::Kind::kSay: out += "say"; break;
      case Action::Kind::kEnd: out += "end " + std::to_string(a.status); break;
    }
  }
  return out;
}

// One event at a time (ms on the fake clock): idle, active, exit N (the saver's status),
// signal N, nostart ERRNO, stop (SIGTERM to the launcher), ended N (the session, with that status),
// wake (the launcher's wake-up came).
Actions Feed(Launcher& launcher, Nanos now, const std::string& event) {
  std::istringstream words(event);
  std::string what;
  int n = 0;
  words >> what >> n;
  if (what == "idle") return launcher.Idle(now);
  if (what == "active") return launcher.Active(now);
  if (what == "exit") return launcher.SaverEnded(now, {SaverEnd::Kind::kExited, n});
  if (what == "signal") return launcher.SaverEnded(now, {SaverEnd::Kind::kSignaled, n});
  if (what == "nostart") return launcher.SaverEnded(now, {SaverEnd::Kind::kNotStarted, n});
  if (what == "stop") return launcher.StopRequested(now);
  if (what == "ended") return launcher.SessionEnded(now, n);
  if (what == "wake") return launcher.Wake(now);
  ADD_FAILURE() << "no such event: " << event;
  return {};
}

struct Step {
  std::int64_t ms;
  const char* event;
  const char* actions;
  std::int64_t next_ms = -1;  // when NextWake() must be; -1: never
};
struct Case {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LauncherSequences : public testing::TestWithParam<Case> {};

TEST_P(LauncherSequences, GiveTheirActions) {
  Launcher launcher("/usr/bin/zibel");
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(std::to_string(step.ms) + " ms: " + step.event);
    EXPECT_EQ(Show(Feed(launcher, step.ms * kMs, step.event)), step.actions);
    const std::optional<Nanos> next = launcher.NextWake();
    EXPECT_EQ(next ? *next / kMs : -1, step.next_ms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Policy, LauncherSequences,
    testing::Values(
        Case{"IdleAndActiveCycles",
             {{0, "idle", "start"},
              {5000, "active", "stop", 7000},
              {5010, "exit 0", ""},
              {9000, "idle", "start"},
              {12000, "active", "stop", 14000},
              // SIGTERM before the saver took it over: asked for, so no failure.
              {12005, "signal 15", ""},
              {20000, "idle", "start"}}},
        Case{"AClickWaitsForActivityAndTheNextIdlePeriod",
             {{0, "idle", "start"},
              {4000, "exit 0", ""},
              {4100, "idle", ""},
              {4500, "active", ""},
              {9500, "idle", "start"}}},
        Case{"ActivityBeforeTheClickIsReaped",
             {{0, "idle", "start"}, {4000, "active", "stop", 6000}, {4001, "exit 0", ""}, {9000, "idle", "start"}}},
        Case{"IdleAgainBeforeTheStoppedSaverIsReaped",
             {{0, "idle", "start"}, {5000, "active", "stop", 7000}, {5001, "idle", "", 7000}, {5002, "exit 0", "start"}}},
        Case{"ASaverThatIgnoresSigtermIsKilled",
             {{0, "idle", "start"},
              {5000, "active", "stop", 7000},
              {6999, "wake", "", 7000},
              {7000, "wake", "kill"},
              {7001, "signal 9", ""}}},
        Case{"QuickDeathsBackOff",
             {{0, "idle", "start"},
              {100, "exit 1", "say", 1100},
              {1100, "wake", "start"},
              {1150, "exit 1", "", 3150},
              {3150, "wake", "start"},
              {3200, "exit 0", "", 7200},  // status 0, but within a second of its start
              {7200, "wake", "start"},
              {7300, "signal 11", "", 15300}}},
        Case{"ASaverThatCannotStartBacksOff",
             {{0, "idle", "start"}, {0, "nostart 2", "say", 1000}, {1000, "wake", "start"}, {1000, "nostart 2", "", 3000}}},
        Case{"AFailureAfterALongRunStillCounts",
             {{0, "idle", "start"}, {60000, "exit 1", "say", 61000}, {61000, "wake", "start"}}},
        Case{"TheBackOffOutlastsActivity",
             {{0, "idle", "start"},
              {100, "exit 1", "say", 1100},
              {500, "active", ""},
              {700, "idle", "", 1100},
              {1100, "wake", "start"}}},
        Case{"NoRetryOnceTheSessionIsActive",
             {{0, "idle", "start"}, {100, "exit 1", "say", 1100}, {500, "active", ""}, {1100, "wake", ""}}},
        Case{"AProperRunEndsARunOfFailures",
             {{0, "idle", "start"},
              {100, "exit 1", "say", 1100},
              {1100, "wake", "start"},
              {30000, "active", "stop", 32000},
              {30010, "exit 0", ""},
              {40000, "idle", "start"},
              {40100, "exit 1", "say", 41100}}},
        Case{"StoppedAtOnceEndsNoRunOfFailures",
             {{0, "idle", "start"},
              {100, "exit 1", "say", 1100},
              {1100, "wake", "start"},
              {1200, "active", "stop", 3200},
              {1210, "exit 0", ""},
              {5000, "idle", "start"},
              {5100, "exit 1", "", 7100}}},
        Case{"StopRequestedWhileRunning",
             {{0, "idle", "start"}, {3000, "stop", "stop", 5000}, {3000, "idle", "", 5000}, {3010, "exit 0", "end 0"}}},
        Case{"StopRequestedWhileTheSaverHangs",
             {{0, "idle", "start"}, {3000, "stop", "stop", 5000}, {5000, "wake", "kill"}, {5001, "signal 9", "end 0"}}},
        Case{"StopRequestedWithNoSaver", {{0, "active", ""}, {100, "stop", "end 0"}}},
        Case{"StopRequestedWhileBackingOff", {{0, "idle", "start"}, {100, "exit 1", "say", 1100}, {200, "stop", "end 0"}}},
        Case{"SessionEndedWhileRunning",
             // The saver loses the compositor too: stopped, so its status 1 is no failure.
             {{0, "idle", "start"}, {3000, "ended 0", "stop", 5000}, {3001, "exit 1", "end 0"}}},
        Case{"SessionEndedWithNoSaver", {{0, "idle", "start"}, {3000, "exit 0", ""}, {4000, "ended 1", "end 1"}}},
        Case{"TheFirstReasonToEndHolds",
             {{0, "idle", "start"}, {3000, "stop", "stop", 5000}, {3001, "ended 1", "", 5000}, {3002, "exit 0", "end 0"}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Launcher, BackOffDoublesToItsCapAndSaysOnce) {
  Launcher launcher("zibel");
  Nanos now = 0;
  int said = 0;
  std::vector<Nanos> waits;
  EXPECT_EQ(Show(launcher.Idle(now)), "start");
  for (int failure = 1; failure <= 14; ++failure) {
    now += 50 * kMs;
    for (const Action& a : launcher.SaverEnded(now, {SaverEnd::Kind::kExited, 1})) said += a.kind == Action::Kind::kSay;
    ASSERT_TRUE(launcher.NextWake());
    waits.push_back((*launcher.NextWake() - now) / kNanosPerSecond);
    EXPECT_EQ(Show(launcher.Wake(*launcher.NextWake() - kMs)), "") << "started before the back-off ended";
    now = *launcher.NextWake();
    ASSERT_EQ(Show(launcher.Wake(now)), "start");
  }
  EXPECT_EQ(said, 1);
  EXPECT_EQ(waits, (std::vector<Nanos>{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300, 300, 300}));
}

TEST(Launcher, TheFailureLineSaysWhyAndTheRule) {
  struct Why {
    SaverEnd end;
    Nanos ran;
    const char* says;
  };
  for (const Why& why : {Why{{SaverEnd::Kind::kExited, 3}, 100 * kMs, "/opt/zibel exited with status 3;"},
                         Why{{SaverEnd::Kind::kExited, 0}, 100 * kMs, "/opt/zibel ended by itself within 1 s of its start;"},
                         Why{{SaverEnd::Kind::kSignaled, 11}, 5000 * kMs, "/opt/zibel was killed by signal 11;"},
                         Why{{SaverEnd::Kind::kNotStarted, 2}, 0, "/opt/zibel could not be started: No such file or directory;"}}) {
    Launcher launcher("/opt/zibel");
    launcher.Idle(0);
    const Actions actions = launcher.SaverEnded(why.ran, why.end);
    ASSERT_EQ(Show(actions), "say");
    const std::string& line = actions[0].line;
    EXPECT_EQ(line.rfind("zibel-idle: ", 0), 0u) << line;
    EXPECT_NE(line.find(why.says), std::string::npos) << line;
    EXPECT_NE(line.find("in 1 s, waiting twice as long after each further failure (at most 300 s)"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  }
}

}  // namespace
}  // namespace zibel::idle
