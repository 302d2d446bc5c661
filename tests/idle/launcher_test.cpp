// zibel-idle's policy on a fake clock: sequences of events, each with the actions it must give
// and when the launcher must be woken next. The idle time is 10 s.
#include "idle/launcher.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zibel::idle {
namespace {

constexpr Nanos kMs = kNanosPerMilli;
constexpr Nanos kAfter = 10'000 * kMs;

// Actions as words: "start", "stop", "kill" (with their output's name when it has one), "say",
// "end N", "watch" (for the next activity).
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
      case Action::Kind::kWatchActivity: out += "watch"; break;
    }
    if (!a.output.empty()) out += " " + a.output;
  }
  return out;
}

bool HoldNamed(const std::string& name, Hold& hold) {
  if (name == "inhibited") hold = Hold::kInhibited;
  else if (name == "shield") hold = Hold::kShield;
  else if (name == "locked") hold = Hold::kLocked;
  else return false;
  return true;
}

// One event at a time (ms on the fake clock): idle, active, exit N, signal N, nostart ERRNO (the
// saver of the output named last, or of the unnamed one: "exit 0 B"), stop (SIGTERM to the
// launcher), ended N (the session, with that status), wake (the launcher's wake-up came),
// +NAME and -NAME (an output comes, goes), hold WHAT and release WHAT (inhibited, shield,
// locked), after MS (the idle time changed), power 0|1 [NAME] (that monitor sleeps, wakes),
// allpower 0|1 (every monitor at once), now (the user asks for the savers now).
Actions Feed(Launcher& launcher, Nanos now, const std::string& event) {
  std::istringstream words(event);
  std::string what, output;
  int n = 0;
  words >> what;
  if (what[0] == '+') return launcher.OutputAdded(now, what.substr(1));
  if (what[0] == '-') return launcher.OutputRemoved(now, what.substr(1));
  if (what == "hold" || what == "release") {
    std::string name;
    Hold hold{};
    words >> name;
    if (HoldNamed(name, hold)) return launcher.Held(now, hold, what == "hold");
  }
  words >> n >> output;
  if (what == "idle") return launcher.Idle(now);
  if (what == "active") return launcher.Active(now);
  if (what == "exit") return launcher.SaverEnded(now, output, {SaverEnd::Kind::kExited, n});
  if (what == "signal") return launcher.SaverEnded(now, output, {SaverEnd::Kind::kSignaled, n});
  if (what == "nostart") return launcher.SaverEnded(now, output, {SaverEnd::Kind::kNotStarted, n});
  if (what == "stop") return launcher.StopRequested(now);
  if (what == "ended") return launcher.SessionEnded(now, n);
  if (what == "wake") return launcher.Wake(now);
  if (what == "after") return launcher.SetAfter(now, n * kMs);
  if (what == "power") return launcher.OutputPowered(now, output, n != 0);
  if (what == "allpower") return launcher.AllPowered(now, n != 0);
  if (what == "now") return launcher.StartNow(now);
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
  // The outputs there from the start; by default the one a compositor that names none has.
  std::vector<OutputName> outputs = {""};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LauncherSequences : public testing::TestWithParam<Case> {};

TEST_P(LauncherSequences, GiveTheirActions) {
  Launcher launcher("/usr/bin/zibel", kAfter);
  for (const OutputName& output : GetParam().outputs) ASSERT_EQ(Show(launcher.OutputAdded(0, output)), "");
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
             {{0, "idle", "start"}, {3000, "stop", "stop", 5000}, {3001, "ended 1", "", 5000}, {3002, "exit 0", "end 0"}}},
        // Outputs.
        Case{"EveryOutputGetsASaver",
             {{0, "idle", "start A start B"},
              {5000, "active", "stop A stop B", 7000},
              {5010, "exit 0 A", "", 7000},
              {5020, "signal 15 B", ""}},
             {"A", "B"}},
        Case{"ANewOutputGetsItsSaverAtOnceAndNoneWhileActive",
             {{0, "idle", "start A"}, {3000, "+B", "start B"}, {5000, "active", "stop A stop B", 7000},
              {5010, "exit 0 A", "", 7000}, {5020, "exit 0 B", ""}, {6000, "+C", ""}},
             {"A"}},
        Case{"AnOutputThatGoesTakesItsSaverAndNothingElse",
             // However its saver ends, that is neither the user's click nor a failure.
             {{0, "idle", "start A start B"},
              {3000, "-B", "stop B", 5000},
              {3010, "exit 0 B", ""},
              {4000, "+B", "start B"},
              {6000, "-B", "stop B", 8000},
              {6010, "exit 1 B", ""},
              {7000, "+B", "start B"},
              {9000, "-A", "stop A", 11000},
              {11000, "wake", "kill A"},
              {11010, "signal 9 A", ""}},
             {"A", "B"}},
        Case{"AnOutputWithNoSaverGoesQuietly", {{0, "-A", ""}, {100, "idle", "start B"}}, {"A", "B"}},
        Case{"AnOutputBackBeforeItsSaverEnded",
             {{0, "idle", "start A"}, {3000, "-A", "stop A", 5000}, {3100, "+A", "", 5000}, {3200, "exit 0 A", "start A"}},
             {"A"}},
        Case{"AClickOnOneEndsThemAll",
             {{0, "idle", "start A start B"},
              {3000, "exit 0 A", "stop B", 5000},
              {3010, "exit 0 B", ""},
              {4000, "+C", ""},
              {5000, "idle", ""},
              {6000, "active", ""},
              {9000, "idle", "start A start B start C"}},
             {"A", "B"}},
        Case{"AFailureOnOneBacksOffThatOneAlone",
             {{0, "idle", "start A start B"},
              {100, "exit 1 A", "say", 1100},
              {1100, "wake", "start A"},
              {1150, "exit 1 A", "", 3150},
              {2000, "exit 1 B", "say", 3000},
              {3000, "wake", "start B", 3150},
              {3150, "wake", "start A"}},
             {"A", "B"}},
        Case{"NoOutputNoSaver", {{0, "idle", ""}, {1000, "+A", "start A"}}, {}},
        // What holds the savers back, and the idle time counted again after it.
        Case{"AHoldStopsTheSaversAndTheIdleTimeCountsAgainAfterIt",
             {{0, "idle", "start"},
              {2000, "hold shield", "stop", 4000},
              {2010, "exit 0", ""},
              {3000, "idle", ""},
              {5000, "release shield", "", 15000},
              {14999, "wake", "", 15000},
              {15000, "wake", "start"}}},
        Case{"ActivityAfterAHoldCountsFromTheActivity",
             {{0, "idle", "start"},
              {1000, "hold inhibited", "stop", 3000},
              {1010, "exit 0", ""},
              {5000, "release inhibited", "", 15000},
              {6000, "active", ""},
              {16000, "idle", "start"}}},
        Case{"HeldFromTheStart", {{0, "hold locked", ""}, {100, "idle", ""}, {2000, "release locked", "", 12000}}},
        Case{"EveryHoldMustGo",
             {{0, "hold inhibited", ""},
              {10, "hold shield", ""},
              {20, "idle", ""},
              {1000, "release inhibited", ""},
              {3000, "release shield", "", 13000},
              {3000, "hold shield", ""},
              {4000, "release shield", "", 14000},
              {14000, "wake", "start"}}},
        Case{"AHoldTheSameTwiceGoesOnce", {{0, "hold locked", ""}, {1, "hold locked", ""}, {2, "idle", ""}, {3, "release locked", "", 10003}}},
        // Started now (SIGUSR1).
        Case{"StartedNowWhileActiveUntilTheNextActivity",
             {{0, "now", "start watch"},
              {5000, "active", "stop", 7000},
              {5010, "exit 0", ""},
              {16000, "idle", "start"}}},
        Case{"StartedNowWhileTheSaversShow", {{0, "idle", "start"}, {1000, "now", ""}, {2000, "active", "stop", 4000}}},
        Case{"StartedNowOverAnInhibitionAndNothingLater",
             {{0, "hold inhibited", ""},
              {100, "idle", ""},
              {200, "now", "start"},
              {5000, "active", "stop", 7000},
              {5010, "exit 0", ""},
              {20000, "idle", ""},
              {30000, "release inhibited", "", 40000},
              {40000, "wake", "start"}}},
        Case{"StartedNowWhileInhibitedButActive", {{0, "hold inhibited", ""}, {100, "now", "start watch"}}},
        Case{"StartedNowBehindTheLockDoesNothingNowOrLater",
             {{0, "hold locked", ""}, {100, "now", ""}, {1000, "release locked", ""}, {2000, "idle", "", 11000}}},
        Case{"StartedNowWithEveryMonitorAsleepDoesNothingNowOrLater",
             {{0, "allpower 0", ""}, {100, "now", ""}, {1000, "allpower 1", ""}}},
        Case{"AClickEndsSaversStartedNow",
             {{0, "now", "start watch"}, {3000, "exit 0", ""}, {4000, "idle", ""}, {5000, "active", ""}, {15000, "idle", "start"}}},
        Case{"StartedNowOnEveryOutput", {{0, "now", "start A start B watch"}, {100, "+C", "start C"}}, {"A", "B"}},
        // Monitors asleep.
        Case{"AMonitorAsleepHasNoSaverAndItsEndIsNoClick",
             {{0, "idle", "start A start B"},
              {2000, "power 0 A", "stop A", 4000},
              {2010, "exit 0 A", ""},
              {3000, "power 1 A", "start A"}},
             {"A", "B"}},
        Case{"EveryMonitorAsleepNothingRunsOrWakes",
             {{0, "idle", "start"},
              {2000, "allpower 0", "stop", 4000},
              {2010, "signal 15", ""},
              {9000, "allpower 1", "start"}}},
        Case{"AsleepBeforeIdle", {{0, "power 0 A", ""}, {100, "idle", "start B"}, {200, "power 1 A", "start A"}}, {"A", "B"}},
        Case{"NoRetryWhileAsleep",
             {{0, "idle", "start"}, {100, "exit 1", "say", 1100}, {500, "allpower 0", ""}, {5000, "allpower 1", "start"}}},
        Case{"ANewIdleTimeMovesTheHoldsEnd",
             {{0, "idle", "start"},
              {100, "hold inhibited", "stop", 2100},
              {110, "exit 0", ""},
              {1000, "release inhibited", "", 11000},
              {2000, "after 4000", "", 5000},
              {5000, "wake", "start"}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Launcher, BackOffDoublesToItsCapAndSaysOnce) {
  Launcher launcher("zibel", kAfter);
  launcher.OutputAdded(0, "");
  Nanos now = 0;
  int said = 0;
  std::vector<Nanos> waits;
  EXPECT_EQ(Show(launcher.Idle(now)), "start");
  for (int failure = 1; failure <= 14; ++failure) {
    now += 50 * kMs;
    for (const Action& a : launcher.SaverEnded(now, "", {SaverEnd::Kind::kExited, 1})) said += a.kind == Action::Kind::kSay;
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
    Launcher launcher("/opt/zibel", kAfter);
    launcher.OutputAdded(0, "");
    launcher.Idle(0);
    const Actions actions = launcher.SaverEnded(why.ran, "", why.end);
    ASSERT_EQ(Show(actions), "say");
    const std::string& line = actions[0].line;
    EXPECT_EQ(line.rfind("zibel-idle: ", 0), 0u) << line;
    EXPECT_NE(line.find(why.says), std::string::npos) << line;
    EXPECT_NE(line.find("in 1 s, waiting twice as long after each further failure (at most 300 s)"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  }
}

TEST(Launcher, TheFailureLineNamesTheOutput) {
  Launcher launcher("/opt/zibel", kAfter);
  launcher.OutputAdded(0, "HDMI-A-1");
  launcher.Idle(0);
  const Actions actions = launcher.SaverEnded(100 * kMs, "HDMI-A-1", {SaverEnd::Kind::kExited, 1});
  ASSERT_EQ(Show(actions), "say");
  EXPECT_NE(actions[0].line.find("/opt/zibel on HDMI-A-1 exited with status 1;"), std::string::npos) << actions[0].line;
}

}  // namespace
}  // namespace zibel::idle
